#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorine::detail {

// Fills from the system's secure random source. A failing source stops the
// program: a secret is never made from bytes the source did not fill.
void secureRandom(std::uint8_t* out, std::size_t size);

} // namespace halvorine::detail
