#pragma once

#include <memory>

namespace asio {
class io_context;
}

namespace halvorine {

// The threads on which connections and their peers do their work. Each
// thread runs a context of its own, and each connection keeps to one of
// them from its first byte to its last: its reads, writes, timers and the
// tasks it posts to itself never wake another thread, and its TLS state
// stays in one core's cache.
class NetworkContext {
  public:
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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
