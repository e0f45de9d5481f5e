#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine::testing {

// The code of the error of type E (ProtocolError unless named) that `f`
// throws, or none (with a test failure) when it returns or throws something
// else.
template <class E = ProtocolError, class F> std::optional<typename E::Code> thrownCode(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.code();
    } catch (...) {
        ADD_FAILURE() << "another exception than the expected one";
        return std::nullopt;
    }
    ADD_FAILURE() << "no exception thrown";
    return std::nullopt;
}

// Lower-case hexadecimal text of bytes, and back (for fixtures only: no
// checks).
inline std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto v : bytes) {
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}

inline Bytes fromHex(std::string_view text) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return out;
}

// Distinct, position-dependent bytes, so a misplaced copy shows.
inline Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return out;
}

} // namespace halvorine::testing
