#include "halvorine/core/base/real_time_priority.hpp"

#include <pthread.h>
#include <sched.h>

namespace halvorine {

void askRealTimePriority() {
    // Low among real-time priorities: the sound server's own threads come
    // first.
    sched_param parameters{};
    parameters.sched_priority = 4;
    pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters);
}

void useOrdinaryPriority() {
    sched_param parameters{};
    parameters.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}

} // namespace halvorine
