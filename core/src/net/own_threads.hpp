#pragma once

#include "halvorine/core/net/network_context.hpp"

#include <asio.hpp>

namespace halvorine::detail {

struct OwnThreads {
    // A strand for one incoming connection, on a thread of its own that runs
    // for as long as a copy of the strand is held (the pending accept, then
    // the connection's socket, timers and tasks) and then ends; a strand of
    // the next shared context when maxOwnThreads are running, or when no
    // thread can be started.
    static asio::any_io_executor connectionExecutor(NetworkContext& network);
};

} // namespace halvorine::detail
