#pragma once

#include "halvorine/engine/ports/wall_clock.hpp"

namespace halvorine {

// The system's calendar clock.
class SystemWallClock : public WallClock {
  public:
    Date now() override;
};

} // namespace halvorine
