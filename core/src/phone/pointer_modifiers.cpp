#include "halvorine/core/phone/pointer_modifiers.hpp"

namespace halvorine {

void PointerModifiers::reset() {
    keys.latched.clear();
    keys.held.clear();
    keys.used.clear();
    dragModifiers.clear();
}

RemoteInput PointerModifiers::applying(RemoteInput input) {
    auto withDrag = [&] {
        std::set<std::string> set = keys.active();
        set.insert(dragModifiers.begin(), dragModifiers.end());
        return std::vector<std::string>(set.begin(), set.end());
    };
    using A = RemoteInput::Action;
    switch (input.action) {
    case A::move:
    case A::scroll:
        input.modifiers = withDrag();
        break;
    case A::buttonDown: {
        // A pointer button is no letter, so caps lock adds nothing here.
        input.modifiers = keys.consume("");
        dragModifiers = input.modifiers;
        break;
    }
    case A::buttonUp:
        input.modifiers = withDrag();
        dragModifiers.clear();
        break;
    case A::releaseAll:
        reset();
        break;
    case A::text:
    case A::key:
        break;
    }
    return input;
}

} // namespace halvorine
