#pragma once

#include "halvorine/core/base/json_value.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace halvorine {

// One way to wake the host over the local network: an interface's IPv4
// address and its hardware address ("3c:22:fb:0a:bb:cc"). Decoding checks
// neither; receivers call isValid.
struct WakeTarget {
    std::string address;
    std::string macAddress;

    // A private address that isLocalIPv4 accepts and a hardware address that
    // WakePacket::make accepts.
    bool isValid() const;

    // Dotted-decimal 10/8, 172.16/12, 192.168/16 or link-local 169.254/16,
    // without a last byte of 0 or 255. Each of the four groups is ASCII
    // digits only, leading zeros allowed ("010" is 10), at most 255.
    static bool isLocalIPv4(std::string_view text);

    static WakeTarget fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const WakeTarget&, const WakeTarget&) = default;
};

} // namespace halvorine

template <> struct std::hash<halvorine::WakeTarget> {
    std::size_t operator()(const halvorine::WakeTarget& t) const noexcept {
        const std::size_t a = std::hash<std::string>{}(t.address);
        return a ^ (std::hash<std::string>{}(t.macAddress) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
