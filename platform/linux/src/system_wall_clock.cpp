#include "halvorine/platform/system_wall_clock.hpp"

namespace halvorine {

Date SystemWallClock::now() {
    return date::now();
}

} // namespace halvorine
