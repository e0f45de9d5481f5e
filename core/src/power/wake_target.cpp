#include "halvorine/core/power/wake_target.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/power/wake_packet.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace halvorine {

namespace {

// One dotted group: ASCII digits only, read as decimal, at most 255.
std::optional<std::uint8_t> decimalByte(std::string_view group) {
    if (group.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : group) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) { // also stops long runs of digits from wrapping
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

bool WakeTarget::isLocalIPv4(std::string_view text) {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t groups = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view group = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (groups == 4) {
            return false;
        }
        const auto byte = decimalByte(group);
        if (!byte) {
            return false;
        }
        bytes[groups++] = *byte;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (groups != 4 || bytes[3] == 0 || bytes[3] == 255) {
        return false;
    }
    switch (bytes[0]) {
    case 10:
        return true;
    case 172:
        return bytes[1] >= 16 && bytes[1] <= 31;
    case 192:
        return bytes[1] == 168;
    case 169:
        return bytes[1] == 254;
    default:
        return false;
    }
}

bool WakeTarget::isValid() const {
    if (!isLocalIPv4(address)) {
        return false;
    }
    try {
        WakePacket::make(macAddress);
        return true;
    } catch (const ProtocolError&) {
        return false;
    }
}

WakeTarget WakeTarget::fromJson(const json::Value& v) {
    const json::Object o(v);
    return WakeTarget{o.required<std::string>("address"), o.required<std::string>("macAddress")};
}

json::Value WakeTarget::toJson() const {
    return json::Builder().set("address", address).set("macAddress", macAddress).build();
}

} // namespace halvorine
