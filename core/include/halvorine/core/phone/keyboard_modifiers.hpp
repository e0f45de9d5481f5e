#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

// The phone's modifier keys: one-shot latches that can also be held. A tap
// latches a modifier for the next key; a hold applies while held and does not
// latch if a key was typed during it.
struct KeyboardModifiers {
    std::set<std::string> latched;
    bool capsLock = false;
    std::map<std::string, std::string> held; // hold (touch) identifier → modifier
    std::set<std::string> used;              // holds that must not latch when they end

    std::set<std::string> active() const;
    void begin(const std::string& id, const std::string& modifier);
    void end(const std::string& id, bool cancelled);
    // The sorted modifier list to send with `key` (empty for a pointer button);
    // empties the latch and marks the current holds used.
    std::vector<std::string> consume(std::string_view key);
    void reset() { *this = KeyboardModifiers(); }
    void toggleCapsLock() { capsLock = !capsLock; }
};

} // namespace halvorine
