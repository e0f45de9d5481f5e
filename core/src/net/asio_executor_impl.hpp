#pragma once

#include "halvorine/core/base/executor.hpp"

#include <asio.hpp>

namespace halvorine::detail {

// An executor over any Asio executor (a strand or a context's own).
class AsioExecutorImpl final : public Executor {
  public:
    explicit AsioExecutorImpl(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    void post(Task task) override;
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override;
    Clock::time_point now() const override { return Clock::now(); }

    const asio::any_io_executor& asio() const { return executor_; }

  private:
    asio::any_io_executor executor_;
};

} // namespace halvorine::detail
