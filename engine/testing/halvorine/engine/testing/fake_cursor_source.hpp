#pragma once

#include "halvorine/engine/ports/cursor_source.hpp"

namespace halvorine::testing {

// Hands out `image` as it is and remembers which display it was asked about.
class FakeCursorSource : public CursorSource {
  public:
    std::optional<CursorImage> current(const Rect& display) override {
        askedAbout = display;
        ++reads;
        return image;
    }

    std::optional<CursorImage> image;
    std::optional<Rect> askedAbout;
    int reads = 0;
};

} // namespace halvorine::testing
