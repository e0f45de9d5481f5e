// Decodes the input as each pairing record that arrives from outside: the
// stored registry, a phone's registration request and session answer, and the
// host's answer as the phone reads it. A registry that decodes must hold its
// invariants and write back to itself.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

using namespace halvorine;

namespace {

void checkRegistry(const HostRegistration& r) {
    const auto& devices = r.devices();
    std::unordered_set<Uuid> ids;
    for (const auto& d : devices) {
        if (!d.isValid() || !ids.insert(d.id()).second) {
            std::abort();
        }
    }
    if (devices.size() > HostRegistration::registrationLimit ||
        r.controllerID().has_value() == devices.empty() ||
        (r.controllerID() && !ids.contains(*r.controllerID()))) {
        std::abort();
    }
    if (!(json::decode<HostRegistration>(json::encode(r)) == r)) {
        std::abort();
    }
}

template <class T> void decode(ByteView input) {
    try {
        const T record = json::decode<T>(input);
        if constexpr (std::is_same_v<T, HostRegistration>) {
            checkRegistry(record);
        }
    } catch (const json::Error&) {
    } catch (const RegistrationError& e) {
        if (e.code() != RegistrationError::Code::invalidRecord) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    decode<HostRegistration>(input);
    decode<RegistrationRequest>(input);
    decode<SessionAuthentication>(input);
    decode<RegisteredMac>(input);
    return 0;
}
