#pragma once

namespace halvorine {

// What the user reads when the keep-awake inhibitor fails, as text-table
// keys: where trying again cannot help, the text says what stands in the way
// instead.
// `missing`: the system has no inhibitor service at all.
inline const char* keepAwakeFailureText(bool missing) {
    return missing
               ? "Could not keep your computer awake: this system has no service that keeps it awake "
                 "(neither systemd-logind nor a desktop power manager). Turn off automatic suspend in your "
                 "power settings instead."
               : "Could not keep your Mac awake. Try again.";
}

} // namespace halvorine
