#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/engine/ports/service_advertiser.hpp"
#include "halvorine/engine/ports/session_listener.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace halvorine {

// The door paired phones come through: one session listener at a time, keyed
// with every paired phone's key, announced on the network once it is ready
// and withdrawn when it closes.
//
// Lives on the engine executor: created, called and destroyed there. Every
// report of a listener comes back as a task of its own and counts only while
// that listener is the current one, so the reports of a listener replaced or
// closed meanwhile change nothing. Events and completions are never called
// inside the call that caused them.
class SessionListening : public std::enable_shared_from_this<SessionListening> {
    struct Private {};

  public:
    using Completion = std::function<void()>;
    // Null once the listener is ready; ListenerFailed or ListenerCancelled.
    using Opened = std::function<void(std::exception_ptr error)>;

    // The listener failed, or did not get ready in time.
    class ListenerFailed : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };
    // It was closed or replaced before it got ready.
    class ListenerCancelled : public std::runtime_error {
      public:
        ListenerCancelled() : std::runtime_error("the session listener was cancelled or replaced") {}
    };

    static std::shared_ptr<SessionListening> create(std::shared_ptr<SessionListenerFactory> listeners,
                                                    std::shared_ptr<ServiceAdvertiser> advertiser,
                                                    std::shared_ptr<Executor> engine,
                                                    std::chrono::milliseconds readyTimeout);
    SessionListening(Private, std::shared_ptr<SessionListenerFactory> listeners,
                     std::shared_ptr<ServiceAdvertiser> advertiser, std::shared_ptr<Executor> engine,
                     std::chrono::milliseconds readyTimeout);
    SessionListening(const SessionListening&) = delete;
    SessionListening& operator=(const SessionListening&) = delete;

    // A new connection through the current listener, not yet started. Whoever
    // takes it starts or cancels it.
    std::function<void(std::shared_ptr<PeerConnection> connection)> onConnection;
    // The current listener failed after it was ready: it is closed, nothing
    // listens any more.
    std::function<void()> onFailed;

    // Opens a listener with `keys` on `port` (0: any free port) and waits for
    // it: `done` once it is ready and announced as `record` (its port filled
    // in), or with the error that ended the wait. A listener that does not
    // get ready within the timeout counts as failed. Call close() first when
    // one is open: the one open is replaced and its wait ends cancelled.
    void open(const std::vector<Pairing::Key>& keys, std::uint16_t port, ServiceRecord record, Opened done);
    // Withdraws the announcement at once and closes the current listener, if
    // any; `done` once it has reported that it closed.
    void close(Completion done);

    bool isOpen() const { return current_ != nullptr; }
    // The port the current listener is bound to.
    std::optional<std::uint16_t> port() const;

  private:
    struct Listening;

    void state(const std::weak_ptr<Listening>& weak, SessionListener::State state);
    void connection(const std::weak_ptr<Listening>& weak, std::shared_ptr<PeerConnection> connection);
    void timedOut(const std::weak_ptr<Listening>& weak);
    // Ends the wait of `listening`, if it still waits.
    void resume(Listening& listening, std::exception_ptr error);

    std::shared_ptr<SessionListenerFactory> listeners_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<Executor> engine_;
    std::chrono::milliseconds readyTimeout_;
    std::shared_ptr<Listening> current_;
    // Listeners taken out and cancelled, kept until they report it.
    std::vector<std::shared_ptr<Listening>> closing_;
};

} // namespace halvorine
