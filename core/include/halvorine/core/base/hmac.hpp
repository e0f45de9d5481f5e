#pragma once

#include "halvorine/core/base/bytes.hpp"

namespace halvorine::hmac {

// HMAC (RFC 2104) with SHA-256: 32 bytes.
Bytes sha256(ByteView key, ByteView message);

// Compares in time that depends only on the lengths, never on the bytes;
// texts of different lengths are unequal.
bool constantTimeEqual(ByteView a, ByteView b);

} // namespace halvorine::hmac
