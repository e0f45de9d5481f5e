// The session listener's life: opened with the paired phones' keys, waited
// for with a bound, announced once ready, withdrawn and closed on request.
#include "halvorine/engine/listen/session_listening.hpp"

#include <utility>

namespace halvorine {

// One listener with its announcement. The listener's handlers hold it
// weakly: whoever keeps it (`current_`, then `closing_`) decides how long
// its reports still count.
struct SessionListening::Listening {
    std::shared_ptr<SessionListener> listener;
    ServiceRecord record;
    // Published once the listener is ready, withdrawn with this object.
    std::unique_ptr<ServiceAdvertiser::Advertisement> advertisement;
    // The open() waiting for this listener's first decisive report, until
    // that report or the timeout ends it.
    Opened waiting;
    std::unique_ptr<ScheduledTask> timeout;
    // Set once the listener is taken out: its cancelled report then only
    // completes the close, and every other report is ignored.
    std::optional<Completion> onClosed;
};

std::shared_ptr<SessionListening> SessionListening::create(std::shared_ptr<SessionListenerFactory> listeners,
                                                           std::shared_ptr<ServiceAdvertiser> advertiser,
                                                           std::shared_ptr<Executor> engine,
                                                           std::chrono::milliseconds readyTimeout) {
    return std::make_shared<SessionListening>(Private{}, std::move(listeners), std::move(advertiser),
                                              std::move(engine), readyTimeout);
}

SessionListening::SessionListening(Private, std::shared_ptr<SessionListenerFactory> listeners,
                                   std::shared_ptr<ServiceAdvertiser> advertiser,
                                   std::shared_ptr<Executor> engine, std::chrono::milliseconds readyTimeout)
    : listeners_(std::move(listeners)), advertiser_(std::move(advertiser)), engine_(std::move(engine)),
      readyTimeout_(readyTimeout) {}

void SessionListening::open(const std::vector<Pairing::Key>& keys, std::uint16_t port, ServiceRecord record,
                            Opened done) {
    if (current_) {
        close({});
    }
    auto listening = std::make_shared<Listening>();
    try {
        listening->listener = listeners_->listen(keys, port);
    } catch (...) {
        engine_->post([done = std::move(done), error = std::current_exception()] { done(error); });
        return;
    }
    record.port = listening->listener->port();
    listening->record = std::move(record);
    listening->waiting = std::move(done);
    current_ = listening;

    // Every report, and the timeout, is a task of its own that first finds
    // out whether its listener still counts.
    const std::weak_ptr<SessionListening> weak = weak_from_this();
    const std::weak_ptr<Listening> weakListening = listening;
    listening->timeout = engine_->postAfter(readyTimeout_, [weak, weakListening] {
        if (auto self = weak.lock()) {
            self->timedOut(weakListening);
        }
    });
    SessionListener::Handlers handlers;
    handlers.onState = [weak, engine = engine_, weakListening](SessionListener::State state,
                                                               const std::string&) {
        engine->post([weak, weakListening, state] {
            if (auto self = weak.lock()) {
                self->state(weakListening, state);
            }
        });
    };
    handlers.onConnection = [weak, engine = engine_,
                             weakListening](std::shared_ptr<PeerConnection> connection) {
        engine->post([weak, weakListening, connection = std::move(connection)]() mutable {
            if (auto self = weak.lock()) {
                self->connection(weakListening, std::move(connection));
            } else {
                connection->cancel();
            }
        });
    };
    listening->listener->start(std::move(handlers));
}

void SessionListening::close(Completion done) {
    if (!current_) {
        if (done) {
            engine_->post(std::move(done));
        }
        return;
    }
    auto listening = std::exchange(current_, nullptr);
    // Nothing listens from here on: stop announcing it at once.
    listening->advertisement.reset();
    listening->onClosed = done ? std::move(done) : Completion([] {});
    closing_.push_back(listening);
    listening->listener->cancel();
}

std::optional<std::uint16_t> SessionListening::port() const {
    if (!current_) {
        return std::nullopt;
    }
    return current_->listener->port();
}

void SessionListening::state(const std::weak_ptr<Listening>& weak, SessionListener::State state) {
    auto listening = weak.lock();
    if (!listening) {
        return;
    }
    if (listening->onClosed) {
        if (state == SessionListener::State::cancelled) {
            auto done = std::move(*listening->onClosed);
            std::erase(closing_, listening);
            // An open still waiting for it (a close may take out a listener
            // that is not ready yet) learns that it is gone.
            resume(*listening, std::make_exception_ptr(ListenerCancelled()));
            done();
        }
        return;
    }
    if (listening != current_) {
        resume(*listening, std::make_exception_ptr(ListenerCancelled()));
        return;
    }
    switch (state) {
    case SessionListener::State::ready:
        if (!listening->advertisement) {
            listening->advertisement = advertiser_->advertise(listening->record);
        }
        resume(*listening, nullptr);
        break;
    case SessionListener::State::failed:
        if (listening->waiting) {
            resume(*listening, std::make_exception_ptr(ListenerFailed("the session listener failed")));
            break;
        }
        // After it was ready: the sessions it admitted are not its to end.
        listening->listener->cancel();
        current_.reset();
        if (onFailed) {
            onFailed();
        }
        break;
    case SessionListener::State::cancelled:
        resume(*listening, std::make_exception_ptr(ListenerCancelled()));
        break;
    }
}

// A network that never comes up would keep the opener waiting for good:
// past the limit the listener counts as failed.
void SessionListening::timedOut(const std::weak_ptr<Listening>& weak) {
    auto listening = weak.lock();
    if (!listening || !listening->waiting) {
        return;
    }
    if (listening == current_) {
        resume(*listening,
               std::make_exception_ptr(ListenerFailed("the session listener did not become ready")));
    } else {
        resume(*listening, std::make_exception_ptr(ListenerCancelled()));
    }
}

void SessionListening::resume(Listening& listening, std::exception_ptr error) {
    if (!listening.waiting) {
        return;
    }
    auto done = std::exchange(listening.waiting, nullptr);
    if (listening.timeout) {
        listening.timeout->cancel();
    }
    if (error) {
        // A listener that did not get ready is of no use to anybody.
        listening.listener->cancel();
        if (current_.get() == &listening) {
            current_.reset();
        }
    }
    done(error);
}

void SessionListening::connection(const std::weak_ptr<Listening>& weak,
                                  std::shared_ptr<PeerConnection> connection) {
    const auto listening = weak.lock();
    if (!listening || listening != current_ || !onConnection) {
        connection->cancel();
        return;
    }
    onConnection(std::move(connection));
}

} // namespace halvorine
