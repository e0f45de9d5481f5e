#include "halvorine/core/phone/keyboard_modifiers.hpp"

#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/input/remote_keyboard.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace halvorine {
namespace {

// Exactly one character, and that character a letter.
bool isSingleLetter(std::string_view key) {
    if (key.empty() || unicode::graphemeCount(key) != 1) {
        return false;
    }
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(key.data()), i, static_cast<int32_t>(key.size()), c);
    return c >= 0 && u_isalpha(c);
}

} // namespace

std::set<std::string> KeyboardModifiers::active() const {
    std::set<std::string> out = latched;
    for (const auto& [id, modifier] : held) {
        out.insert(modifier);
    }
    return out;
}

void KeyboardModifiers::begin(const std::string& id, const std::string& modifier) {
    if (!RemoteKeyboard::isModifier(modifier)) {
        return;
    }
    held[id] = modifier;
    // A second tap on a latched modifier unlatches it for good.
    if (latched.erase(modifier) > 0) {
        used.insert(id);
    }
}

void KeyboardModifiers::end(const std::string& id, bool cancelled) {
    auto it = held.find(id);
    if (it == held.end()) {
        return;
    }
    const std::string modifier = it->second;
    held.erase(it);
    if (!cancelled && !used.contains(id)) {
        latched.insert(modifier);
    }
    used.erase(id);
}

std::vector<std::string> KeyboardModifiers::consume(std::string_view key) {
    std::set<std::string> set = active();
    // Caps lock with shift types lower case.
    if (capsLock && isSingleLetter(key)) {
        if (!set.erase("shift")) {
            set.insert("shift");
        }
    }
    for (const auto& [id, modifier] : held) {
        used.insert(id);
    }
    latched.clear();
    return {set.begin(), set.end()};
}

} // namespace halvorine
