#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <string_view>

// The wake-on-LAN magic packet.
namespace halvorine::WakePacket {

inline constexpr std::size_t size = 102;

// Six 0xFF bytes, then the hardware address sixteen times. The address is six
// groups of exactly two hexadecimal digits (either case) joined by ":".
// Throws ProtocolError malformed for any other text, and for a multicast,
// broadcast or all-zero address, which no interface answers to.
Bytes make(std::string_view macAddress);

} // namespace halvorine::WakePacket
