#pragma once

#include <cstdint>
#include <optional>

// Where the phone's keys are. The phone names a key by its virtual key code,
// the code of its position on a US keyboard; the desktop is told the same
// position as a Linux input event code, so the key means whatever the user's
// layout puts there, as a key of a local keyboard would.
namespace halvorine::KeyPositions {

// The Linux input event code of the key at this virtual key code's position;
// none for codes the phone's keyboard has no key for.
std::optional<std::uint16_t> linuxCode(std::uint16_t virtualKeyCode);

} // namespace halvorine::KeyPositions
