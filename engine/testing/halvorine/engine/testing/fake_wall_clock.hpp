#pragma once

#include "halvorine/engine/ports/wall_clock.hpp"

namespace halvorine::testing {

// Calendar time that moves only when the test sets it.
class FakeWallClock : public WallClock {
  public:
    Date now() override { return date; }

    Date date = 800'000'000;
};

} // namespace halvorine::testing
