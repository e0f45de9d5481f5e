#pragma once

#include "halvorine/engine/ports/input_event_poster.hpp"

#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine::testing {

// One line per event, the way the tests write what they expect:
// "move to 1919,540 by 959,0 dragging left [shift]", "left down at 3,4 x2",
// "scroll 3,0", "key 46 down [shift command]", "type é", "volumeUp down",
// "inputSource up".
inline std::string describe(const InputEvent& event) {
    std::ostringstream out;
    out << std::setprecision(12);
    auto flags = [&out](ModifierFlags f) {
        if (f.empty()) {
            return;
        }
        const char* names[] = {"control", "option", "shift", "command"};
        const char* separator = " [";
        for (const Modifier m : modifierOrder) {
            if (f.contains(m)) {
                out << separator << names[static_cast<int>(m)];
                separator = " ";
            }
        }
        out << "]";
    };
    auto button = [](MouseButton b) { return b == MouseButton::left ? "left" : "right"; };
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        out << "move to " << move->to.x << "," << move->to.y << " by " << move->delta.x << ","
            << move->delta.y;
        if (move->dragging) {
            out << " dragging " << button(*move->dragging);
        }
        flags(move->flags);
    } else if (const auto* click = std::get_if<MouseButtonEvent>(&event)) {
        out << button(click->button) << (click->down ? " down" : " up") << " at " << click->at.x << ","
            << click->at.y;
        if (click->clickCount != 1) {
            out << " x" << click->clickCount;
        }
        flags(click->flags);
    } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
        out << "scroll " << scroll->vertical << "," << scroll->horizontal;
        flags(scroll->flags);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
        out << "key " << key->code << (key->down ? " down" : " up");
        flags(key->flags);
    } else if (const auto* character = std::get_if<CharacterEvent>(&event)) {
        out << "type " << character->character;
    } else if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
        out << rawValue(system->key) << (system->down ? " down" : " up");
    } else if (const auto* inputSource = std::get_if<InputSourceKeyEvent>(&event)) {
        out << "inputSource" << (inputSource->down ? " down" : " up");
    }
    return out.str();
}

// A desktop that keeps every event posted to it. The pointer follows the
// moves; `refuse` names events the desktop has no form of.
class FakeInputEventPoster : public InputEventPoster {
  public:
    bool allowed() override { return allow; }
    std::optional<Point> pointerLocation() override { return pointer; }
    double doubleClickInterval() override { return interval; }
    bool canPost(const InputEvent& event) override { return !(refuse && refuse(event)); }
    bool post(const InputEvent& event) override {
        if (!canPost(event)) {
            return false;
        }
        posted.push_back(event);
        if (const auto* move = std::get_if<PointerMoveEvent>(&event); move && pointer) {
            pointer = move->to;
        }
        return true;
    }
    void releaseAll() override { ++releases; }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const InputEvent& event : posted) {
            out.push_back(describe(event));
        }
        return out;
    }

    // Keys and buttons the posted events left down, one line each ("key 42",
    // "left"), whatever releaseAll() was asked to do about them.
    std::vector<std::string> held() const {
        std::vector<std::string> down;
        auto press = [&down](const std::string& name, bool pressed) {
            std::erase(down, name);
            if (pressed) {
                down.push_back(name);
            }
        };
        for (const InputEvent& event : posted) {
            if (const auto* key = std::get_if<KeyEvent>(&event)) {
                press("key " + std::to_string(key->code), key->down);
            } else if (const auto* click = std::get_if<MouseButtonEvent>(&event)) {
                press(click->button == MouseButton::left ? "left" : "right", click->down);
            } else if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
                press(std::string(rawValue(system->key)), system->down);
            } else if (const auto* inputSource = std::get_if<InputSourceKeyEvent>(&event)) {
                press("inputSource", inputSource->down);
            }
        }
        return down;
    }

    bool allow = true;
    std::optional<Point> pointer = Point{960, 540};
    double interval = 0.5;
    std::function<bool(const InputEvent&)> refuse;
    std::vector<InputEvent> posted;
    int releases = 0;
};

} // namespace halvorine::testing
