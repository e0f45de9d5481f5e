#include "halvorine/core/power/wake_packet.hpp"

#include "halvorine/core/wire/protocol_error.hpp"

#include <array>
#include <cstdint>

namespace halvorine::WakePacket {

namespace {

[[noreturn]] void refuse() {
    throw ProtocolError(ProtocolError::Code::malformed);
}

std::uint8_t hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    refuse();
}

} // namespace

Bytes make(std::string_view macAddress) {
    // "xx:xx:xx:xx:xx:xx": 17 characters with ":" at every third place.
    if (macAddress.size() != 17) {
        refuse();
    }
    std::array<std::uint8_t, 6> address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && macAddress[at - 1] != ':') {
            refuse();
        }
        address[i] = static_cast<std::uint8_t>(hexDigit(macAddress[at]) << 4 | hexDigit(macAddress[at + 1]));
    }
    const bool groupBit = (address[0] & 1) != 0;
    const bool allZero = address == std::array<std::uint8_t, 6>{};
    if (groupBit || allZero) {
        refuse();
    }

    Bytes packet(6, 0xFF);
    packet.reserve(size);
    for (int repeat = 0; repeat < 16; ++repeat) {
        packet.insert(packet.end(), address.begin(), address.end());
    }
    return packet;
}

} // namespace halvorine::WakePacket
