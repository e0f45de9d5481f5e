#pragma once

#include "halvorine/engine/ports/system_audio_source.hpp"

namespace halvorine {

// What the user reads when the system audio or the keep-awake inhibitor
// fails, as text-table keys: where trying again cannot help, the text says
// what stands in the way instead.
inline const char* systemAudioFailureText(SystemAudioError error) {
    switch (error) {
    case SystemAudioError::unavailable:
        // Reconnecting cannot help while there is no sound server at all.
        return "Could not stream this computer’s audio: the sound server is not running. Start it, then "
               "reconnect.";
    case SystemAudioError::ownMicrophone:
        // The run follows the user's next choice of output.
        return "Could not stream computer audio: the sound output is “Halvorine phone voice”, the Halvorine "
               "Microphone’s own device. Choose your speakers or headphones as the output in your sound "
               "settings, and the audio follows.";
    case SystemAudioError::streamFailed:
        break;
    }
    return "Could not stream this computer’s audio. Reconnect and try again.";
}

// `missing`: the system has no inhibitor service at all.
inline const char* keepAwakeFailureText(bool missing) {
    return missing
               ? "Could not keep your computer awake: this system has no service that keeps it awake "
                 "(neither systemd-logind nor a desktop power manager). Turn off automatic suspend in your "
                 "power settings instead."
               : "Could not keep this computer awake. Try again.";
}

} // namespace halvorine
