#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/engine/ports/input_event_poster.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// Decides the click count of each press: a press quickly after a click in
// the same place, with the same button and modifiers, counts one more, up to
// a triple click. Times are seconds on a steady clock; distances are in
// points.
class MouseClickTracker {
  public:
    struct Click {
        MouseButton button = MouseButton::left;
        Point location;
        double time = 0;
        std::int64_t count = 1;
        ModifierFlags flags;
        bool canChain = true;
    };

    // How far a press may be from the last one and still chain to it.
    static constexpr double tolerance = 4.0;

    // A press begins; its click count.
    std::int64_t begin(MouseButton button, Point at, double time, double interval, ModifierFlags flags);
    // The press ends; its click count. A quick release in place leaves a
    // click that the next press may chain to.
    std::int64_t end(Point at, double time, double interval);
    // The pointer moved: far enough from a click, it no longer chains.
    void moved(Point to);
    // Something else happened between clicks (a scroll, typing).
    void invalidateSequence();
    void cancel();

    const std::optional<Click>& previous() const { return previous_; }
    const std::optional<Click>& active() const { return active_; }

    static MouseButtonEvent event(bool down, MouseButton button, Point at, std::int64_t count,
                                  ModifierFlags flags);
    // The flags of the modifier names in the list; other names add nothing.
    static ModifierFlags flags(const std::vector<std::string>& names);

  private:
    std::optional<Click> previous_;
    std::optional<Click> active_;
};

} // namespace halvorine
