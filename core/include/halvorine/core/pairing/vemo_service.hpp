#pragma once

#include "halvorine/core/base/uuid.hpp"

#include <optional>
#include <string>
#include <string_view>

// The service-discovery names shared with the phone, and the rule for texts
// that pairing records may carry as network addresses.
namespace halvorine::VemoService {

// The session listener's service type.
inline constexpr std::string_view type = "_halvorine._tcp";
// The pairing listener's service type, advertised while an invitation is open.
inline constexpr std::string_view pairingType = "_hv-pair._tcp";

// "HV-" and the lower-case identifier: 39 characters.
std::string name(const Uuid& id);
// Reverses name(): the prefix exactly as written, the identifier in either
// case. None for any other text.
std::optional<Uuid> hostID(std::string_view serviceName);
// 1 to 255 bytes of ASCII letters, digits, ".", "-", ":" and "%": host
// names, IPv4, and IPv6 with a zone.
bool validAddress(std::string_view text);

} // namespace halvorine::VemoService
