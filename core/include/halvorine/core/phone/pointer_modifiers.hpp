#pragma once

#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/phone/keyboard_modifiers.hpp"

#include <set>
#include <string>
#include <vector>

namespace halvorine {

// Attaches the trackpad's modifier bar to pointer actions, so that a modifier
// tapped before a click applies to that click and to the drag that follows.
struct PointerModifiers {
    KeyboardModifiers keys;                 // holds are identified by the modifier name
    std::vector<std::string> dragModifiers; // captured at button-down, kept until button-up

    std::set<std::string> active() const { return keys.active(); }
    void begin(const std::string& modifier) { keys.begin(modifier, modifier); }
    void end(const std::string& modifier, bool cancelled) { keys.end(modifier, cancelled); }
    void reset();
    RemoteInput applying(RemoteInput input);
};

} // namespace halvorine
