#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorine::testing {

// When a sound server's main thread did not run: it carries every stream's
// data between the programs and the server, so while it stalls every
// program's stream runs dry or overflows alike, ours or any other. A thread
// at real-time priority where allowed (so that its own lateness is not
// taken for the server's) asks the server a question every 5 ms and notes
// each answer that took longer than 10 ms (the answer takes a fraction of a
// millisecond otherwise).
class ServerStalls {
  public:
    using Clock = std::chrono::steady_clock;
    struct Stall {
        Clock::time_point asked, answered;
    };

    explicit ServerStalls(std::string server);
    ~ServerStalls();
    ServerStalls(const ServerStalls&) = delete;
    ServerStalls& operator=(const ServerStalls&) = delete;

    // Whether it reached the server and asks it.
    bool asking() const { return asking_; }
    std::vector<Stall> stalls() const;

  private:
    void run();

    std::string server_;
    std::atomic<bool> asking_ = false;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::thread thread_;
};

} // namespace halvorine::testing
