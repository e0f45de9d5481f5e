#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvorine::base64 {

// RFC 4648 standard alphabet, padded.
std::string encode(ByteView bytes);
// Strict: only the standard alphabet, correct padding, no white space, and
// unused bits of the last character must be zero.
std::optional<Bytes> decode(std::string_view text);

// The URL form used in links: "-" and "_" in place of "+" and "/", no "=".
std::string encodeUrl(ByteView bytes);
// Accepts the URL alphabet without padding (and with correct padding, which
// some writers add).
std::optional<Bytes> decodeUrl(std::string_view text);

} // namespace halvorine::base64
