#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The keyboard vocabulary that the phone and the host share inside key
// actions: key names by their position on a US keyboard, and the four
// modifier names.
namespace halvorine::RemoteKeyboard {

// "command", "option", "control", "shift"; other names are ignored by every
// consumer, never rejected.
const std::set<std::string, std::less<>>& modifiers();
// The 73 key names and their virtual key codes. Names are case-sensitive.
const std::map<std::string, std::uint16_t, std::less<>>& keyCodes();

bool isModifier(std::string_view name);

} // namespace halvorine::RemoteKeyboard
