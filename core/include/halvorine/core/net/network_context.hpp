#pragma once

#include <cstddef>
#include <memory>

namespace asio {
class io_context;
}

namespace halvorine {

namespace detail {
struct OwnThreads;
}

// The threads on which connections and their peers do their work. Each
// thread runs a context of its own, and each connection keeps to one of
// them from its first byte to its last: its reads, writes, timers and the
// tasks it posts to itself never wake another thread, and its TLS state
// stays in one core's cache.
//
// A listener's connections each get a thread of their own, which ends with
// the connection, so that one connection's work never holds up another's
// and the thread of a connection that carries a voice can be raised on its
// own (urgeCurrentThread). Past maxOwnThreads at once they share the
// context's threads instead.
class NetworkContext {
  public:
    static constexpr std::size_t maxOwnThreads = 16;

    explicit NetworkContext(unsigned threads = 2);
    // Stops the threads and joins them. Work still queued is dropped, so
    // owners cancel their peers first. It goes after the listeners and
    // connections made on it, and before the engine context its peers post
    // their events to.
    ~NetworkContext();
    NetworkContext(const NetworkContext&) = delete;
    NetworkContext& operator=(const NetworkContext&) = delete;

    // The first thread's context: for work that belongs to no connection,
    // such as a listener's accepting.
    asio::io_context& context();
    // The context of the next connection: connections are spread over the
    // threads in turn. Any thread may ask.
    asio::io_context& nextContext();

    // Called by a task of a connection: while `on`, the thread it runs on
    // asks for real-time priority (askRealTimePriority), for a connection
    // whose messages must not wait for a busy desktop. Only a thread of the
    // connection's own is raised, so nothing of another connection ever runs
    // at that priority; on a shared thread, or where the system does not
    // allow it, nothing changes.
    static void urgeCurrentThread(bool on);

  private:
    friend struct detail::OwnThreads;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
