#pragma once

#include "halvorine/core/net/peer_connection.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// An in-memory connection for tests, driven by the test: it becomes ready,
// fails, delivers bytes and completes writes when told to. Its handlers run
// as tasks of its executor (normally one of a ManualContext). The test-side
// calls are made from outside those tasks, or from tasks of the same
// single-threaded context.
class FakeConnection final : public PeerConnection, public std::enable_shared_from_this<FakeConnection> {
  public:
    // `remoteAddress` is the address it reports; none by default.
    explicit FakeConnection(std::shared_ptr<Executor> executor, std::string remoteAddress = {});

    // Joins two connections back to back: what one writes, the other
    // receives, and each write completes as soon as it is handed over.
    // Cancelling one ends the other's stream.
    static void link(const std::shared_ptr<FakeConnection>& a, const std::shared_ptr<FakeConnection>& b);

    Executor& executor() override { return *executor_; }
    std::string remoteAddress() const override { return remoteAddress_; }
    void start(StateHandler handler) override;
    void receive(std::span<std::uint8_t> into, ReceiveHandler handler) override;
    using PeerConnection::send;
    void send(Bytes head, SharedBytes body, SendCompletion completion) override;
    using PeerConnection::cancel;
    void cancel() override;

    // --- the test's side
    void becomeReady();
    void fail(const std::string& error);
    // Bytes from the other side, handed out by later receives, as much as
    // fits at a time, never merged with the next delivery.
    void deliver(Bytes data);
    void deliverEndOfStream();
    void deliverError(const std::string& error);
    // Completes the oldest `count` outstanding writes, in order.
    void completeWrites(std::size_t count = SIZE_MAX, const std::optional<std::string>& error = std::nullopt);
    // Writes complete as soon as they are handed over.
    void completeWritesAtOnce(bool on);
    // From now on writes are only completed: nothing of them is kept,
    // recorded or passed on, so a test can count what the writer itself
    // allocates.
    void discardWrites();

    bool started() const { return started_; }
    bool cancelled() const { return cancelled_; }
    // Everything handed to send(), in order, completed or not, each message
    // in one piece.
    const std::vector<Bytes>& written() const { return written_; }
    // The shared bodies handed to send(), in order: the buffers themselves,
    // kept for the test to compare.
    const std::vector<SharedBytes>& sharedBodies() const { return sharedBodies_; }
    std::size_t outstandingWrites() const { return outstanding_.size(); }
    // The room given to the receive now waiting, or to the last one.
    std::size_t lastReceiveMaximum() const { return lastReceiveMaximum_; }

  private:
    struct Incoming {
        Bytes data;
        bool endOfStream = false;
        std::optional<std::string> error;
    };
    struct Outstanding {
        SendCompletion completion;
    };

    void pumpReceive();

    std::shared_ptr<Executor> executor_;
    std::string remoteAddress_;
    StateHandler stateHandler_;
    ReceiveHandler receiveHandler_;
    std::span<std::uint8_t> receiveInto_;
    std::size_t lastReceiveMaximum_ = 0;
    std::deque<Incoming> incoming_;
    std::deque<Outstanding> outstanding_;
    std::vector<Bytes> written_;
    std::vector<SharedBytes> sharedBodies_;
    std::weak_ptr<FakeConnection> remote_;
    bool autoComplete_ = false;
    bool discard_ = false;
    bool started_ = false;
    bool cancelled_ = false;
};

} // namespace halvorine
