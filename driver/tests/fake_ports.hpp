#pragma once

#include "ports.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace halvorine::driver {

class FakeClock final : public HostClock {
  public:
    std::uint64_t now() override { return time; }
    Timebase timebase() override { return base; }

    std::uint64_t time = 0;
    Timebase base{1, 1};
};

// Keeps deferred work until the test runs it, so every test sees exactly
// what was deferred and with which delay.
class ManualQueue final : public DeferredQueue {
  public:
    struct Task {
        std::chrono::nanoseconds delay;
        std::function<void()> run;
    };

    void postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override {
        tasks.push_back({delay, std::move(task)});
    }
    void cancelPending() override { tasks.clear(); }

    // Runs every task, including those the tasks post.
    void runAll() {
        while (!tasks.empty()) {
            Task task = std::move(tasks.front());
            tasks.erase(tasks.begin());
            task.run();
        }
    }

    std::vector<Task> tasks;
};

class RecordingLog final : public DriverLog {
  public:
    void notice(std::string_view line) override { notices.emplace_back(line); }
    void debug(std::string_view line) override { debugLines.emplace_back(line); }

    std::vector<std::string> notices;
    std::vector<std::string> debugLines;
};

class FakeResources final : public ResourceLocator {
  public:
    std::optional<std::string> resourceURL(std::string_view bundleID, std::string_view resource) override {
        auto it = urls.find(std::string(bundleID) + "/" + std::string(resource));
        return it == urls.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    std::map<std::string, std::string> urls;
};

} // namespace halvorine::driver
