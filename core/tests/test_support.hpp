#pragma once

#include "halvorine/core/bytes.hpp"
#include "halvorine/core/protocol_error.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace halvorine::testing {

// The code of the ProtocolError that `f` throws, or none (with a test failure)
// when it returns or throws something else.
template <class F> std::optional<ProtocolError::Code> thrownCode(F&& f) {
    try {
        f();
    } catch (const ProtocolError& e) {
        return e.code();
    } catch (...) {
        ADD_FAILURE() << "another exception than ProtocolError";
        return std::nullopt;
    }
    ADD_FAILURE() << "no ProtocolError thrown";
    return std::nullopt;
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
