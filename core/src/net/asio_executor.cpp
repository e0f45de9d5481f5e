#include "halvorine/core/net/asio_executor.hpp"

#include "net/asio_executor_impl.hpp"

namespace halvorine {
namespace detail {
namespace {

struct AsioTimer {
    asio::steady_timer timer;
    // A timer that had already expired when cancelled still hands its
    // handler a success code; this flag is what really stops the task.
    bool cancelled = false;
};

class AsioScheduledTask final : public ScheduledTask {
  public:
    explicit AsioScheduledTask(std::weak_ptr<AsioTimer> timer) : timer_(std::move(timer)) {}
    void cancel() override {
        if (auto t = timer_.lock()) {
            t->cancelled = true;
            t->timer.cancel();
        }
    }

  private:
    std::weak_ptr<AsioTimer> timer_;
};

} // namespace

void AsioExecutorImpl::post(Task task) {
    asio::post(executor_, std::move(task));
}

std::unique_ptr<ScheduledTask> AsioExecutorImpl::postAt(Clock::time_point when, Task task) {
    auto timer = std::make_shared<AsioTimer>(AsioTimer{asio::steady_timer(executor_, when)});
    timer->timer.async_wait([timer, task = std::move(task)](const asio::error_code&) {
        if (!timer->cancelled) {
            task();
        }
    });
    return std::make_unique<AsioScheduledTask>(timer);
}

} // namespace detail

namespace AsioExecutor {

std::shared_ptr<Executor> onContext(asio::io_context& context) {
    return std::make_shared<detail::AsioExecutorImpl>(context.get_executor());
}

std::shared_ptr<Executor> newStrand(asio::io_context& context) {
    return std::make_shared<detail::AsioExecutorImpl>(asio::make_strand(context));
}

} // namespace AsioExecutor
} // namespace halvorine
