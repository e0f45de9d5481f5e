#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <string>
#include <string_view>

// Codes (32 lower-case hexadecimal digits from 16 random bytes) and the
// pre-shared keys made from them.
namespace halvorine::Pairing {

inline constexpr std::size_t codeLength = 32;

// Draws from the system's secure random source; a failing source stops the
// program.
std::string generateCode();
// Lower-cases the text and drops every white-space character and every "-".
std::string normalize(std::string_view text);
// Whether the normalised text is 32 ASCII hexadecimal digits.
bool valid(std::string_view text);
// The 32-byte key of a pair: SHA-256 of the UTF-8 bytes of normalize(secret).
// The secret is hashed as text, never decoded from hexadecimal.
Bytes preSharedKey(std::string_view secret);

} // namespace halvorine::Pairing
