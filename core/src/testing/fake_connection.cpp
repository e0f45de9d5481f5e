#include "halvorine/core/testing/fake_connection.hpp"

#include <algorithm>
#include <utility>

namespace halvorine {
namespace {
const std::string canceledText = "Operation canceled";
}

FakeConnection::FakeConnection(std::shared_ptr<Executor> executor, std::string remoteAddress)
    : executor_(std::move(executor)), remoteAddress_(std::move(remoteAddress)) {}

void FakeConnection::link(const std::shared_ptr<FakeConnection>& a,
                          const std::shared_ptr<FakeConnection>& b) {
    a->remote_ = b;
    b->remote_ = a;
    a->autoComplete_ = true;
    b->autoComplete_ = true;
}

void FakeConnection::start(StateHandler handler) {
    started_ = true;
    stateHandler_ = std::move(handler);
    if (auto remote = remote_.lock(); remote && remote->started_) {
        // Both ends of a link are ready once both have started.
        becomeReady();
        remote->becomeReady();
    }
}

void FakeConnection::receive(std::span<std::uint8_t> into, ReceiveHandler handler) {
    receiveHandler_ = std::move(handler);
    receiveInto_ = into;
    lastReceiveMaximum_ = into.size();
    pumpReceive();
}

void FakeConnection::pumpReceive() {
    if (!receiveHandler_) {
        return;
    }
    if (cancelled_) {
        executor_->post(
            [handler = std::exchange(receiveHandler_, nullptr)] { handler(0, false, canceledText); });
        return;
    }
    if (incoming_.empty()) {
        return;
    }
    Incoming& next = incoming_.front();
    std::size_t size = 0;
    bool endOfStream = false;
    std::optional<std::string> error;
    if (!next.data.empty()) {
        // Written into the receiver's memory when the handler runs, as a
        // real connection's bytes arrive no earlier than it reports them.
        size = std::min(next.data.size(), receiveInto_.size());
        Bytes data(next.data.begin(), next.data.begin() + static_cast<std::ptrdiff_t>(size));
        next.data.erase(next.data.begin(), next.data.begin() + static_cast<std::ptrdiff_t>(size));
        if (next.data.empty() && !next.endOfStream && !next.error) {
            incoming_.pop_front();
        }
        executor_->post(
            [handler = std::exchange(receiveHandler_, nullptr), into = receiveInto_, data = std::move(data)] {
                std::copy(data.begin(), data.end(), into.begin());
                handler(data.size(), false, std::nullopt);
            });
        return;
    }
    // The end of the stream and errors stay: every later read sees them.
    endOfStream = next.endOfStream;
    error = next.error;
    executor_->post([handler = std::exchange(receiveHandler_, nullptr), endOfStream, error] {
        handler(0, endOfStream, error);
    });
}

void FakeConnection::send(Bytes head, SharedBytes body, SendCompletion completion) {
    if (cancelled_) {
        executor_->post([completion = std::move(completion)] {
            if (completion) {
                completion(canceledText);
            }
        });
        return;
    }
    if (discard_) {
        executor_->post([completion = std::move(completion)] {
            if (completion) {
                completion(std::nullopt);
            }
        });
        return;
    }
    Bytes message = std::move(head);
    if (body) {
        message.insert(message.end(), body.begin(), body.end());
        sharedBodies_.push_back(std::move(body));
    }
    written_.push_back(message);
    outstanding_.push_back({std::move(completion)});
    if (auto remote = remote_.lock()) {
        remote->deliver(std::move(message));
    }
    if (autoComplete_) {
        completeWrites(1);
    }
}

void FakeConnection::cancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    executor_->post([self = shared_from_this()] {
        if (self->stateHandler_) {
            auto handler = std::exchange(self->stateHandler_, nullptr);
            handler(State::cancelled, {});
        }
    });
    pumpReceive();
    if (autoComplete_) {
        completeWrites(SIZE_MAX, canceledText);
    }
    if (auto remote = remote_.lock()) {
        remote->deliverEndOfStream();
    }
}

void FakeConnection::becomeReady() {
    executor_->post([self = shared_from_this()] {
        if (self->stateHandler_ && !self->cancelled_) {
            auto handler = self->stateHandler_;
            handler(State::ready, {});
        }
    });
}

void FakeConnection::fail(const std::string& error) {
    executor_->post([self = shared_from_this(), error] {
        if (self->stateHandler_ && !self->cancelled_) {
            auto handler = self->stateHandler_;
            handler(State::failed, error);
        }
    });
}

void FakeConnection::deliver(Bytes data) {
    if (data.empty()) {
        return;
    }
    incoming_.push_back({std::move(data), false, std::nullopt});
    pumpReceive();
}

void FakeConnection::deliverEndOfStream() {
    incoming_.push_back({{}, true, std::nullopt});
    pumpReceive();
}

void FakeConnection::deliverError(const std::string& error) {
    incoming_.push_back({{}, false, error});
    pumpReceive();
}

void FakeConnection::completeWrites(std::size_t count, const std::optional<std::string>& error) {
    std::vector<SendCompletion> done;
    while (count-- > 0 && !outstanding_.empty()) {
        done.push_back(std::move(outstanding_.front().completion));
        outstanding_.pop_front();
    }
    if (done.empty()) {
        return;
    }
    executor_->post([done = std::move(done), error] {
        for (const auto& completion : done) {
            if (completion) {
                completion(error);
            }
        }
    });
}

void FakeConnection::discardWrites() {
    discard_ = true;
    completeWrites();
}

void FakeConnection::completeWritesAtOnce(bool on) {
    autoComplete_ = on;
    if (on) {
        completeWrites();
    }
}

} // namespace halvorine
