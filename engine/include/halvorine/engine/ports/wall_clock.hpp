#pragma once

#include "halvorine/core/base/date.hpp"

namespace halvorine {

// Calendar time, for expiry dates shown to and checked by phones. Timers
// use the engine executor's steady clock instead.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual Date now() = 0;
};

} // namespace halvorine
