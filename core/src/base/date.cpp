#include "halvorine/core/base/date.hpp"

#include <chrono>

namespace halvorine::date {

Date now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(since).count());
}

} // namespace halvorine::date
