#pragma once

#include "halvorine/core/base/executor.hpp"

#include <memory>

// Declared, not included: Asio is far too heavy for widely included headers.
namespace asio {
class io_context;
}

namespace halvorine::AsioExecutor {

// Posts straight to the context. Serial only when one thread runs it, as the
// engine thread does.
std::shared_ptr<Executor> onContext(asio::io_context& context);
// A new strand of the context, serial whatever number of threads run it.
std::shared_ptr<Executor> newStrand(asio::io_context& context);

} // namespace halvorine::AsioExecutor
