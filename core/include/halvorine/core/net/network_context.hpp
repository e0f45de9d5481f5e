#pragma once

#include <memory>

namespace asio {
class io_context;
}

namespace halvorine {

// The context on which connections and their peers do their work, run by a
// few threads of its own; each connection keeps to its own strand of it.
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

    asio::io_context& context();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
