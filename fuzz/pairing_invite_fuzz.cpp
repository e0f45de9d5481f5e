// Reads the input as a pairing link, or (first byte odd) as the JSON inside
// one, so that the fields behind the base64 layer get explored too. A link
// that reads must survive being written again and read back unchanged.
#include "halvorine/core/base/base64.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_error.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace halvorine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fixed clock; the expiry window is exercised by the inputs.
    constexpr Date now = 800000000;
    if (size == 0) {
        return 0;
    }
    const ByteView rest(data + 1, size - 1);
    const std::string link = data[0] % 2 ? std::string(PairingInvite::prefix) + base64::encodeUrl(rest)
                                         : std::string(asText(rest));
    try {
        const PairingInvite invite = PairingInvite::decode(link, now);
        const std::string again = invite.encoded();
        // Numbers may come back longer than written (1e9 as 1000000000.0);
        // only links within the reader's limit must read again.
        if (again.size() <= PairingInvite::linkLimit && !(PairingInvite::decode(again, now) == invite)) {
            std::abort();
        }
    } catch (const RegistrationError& e) {
        if (e.code() != RegistrationError::Code::invalidInvite &&
            e.code() != RegistrationError::Code::expiredInvite) {
            std::abort();
        }
    }
    return 0;
}
