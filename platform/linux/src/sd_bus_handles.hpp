#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>

// Owning handles of sd-bus objects, and the calls our adapters make with
// them.
namespace halvorine::sdbus {

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

enum class DefaultBus { system, session };

// A client connection to the bus at `address`, or to the user's system or
// session bus when it is empty; null when it cannot be reached.
Bus connect(const std::string& address, DefaultBus fallback = DefaultBus::system);

using Clock = std::chrono::steady_clock;

// Where a method goes.
struct Method {
    const char* destination;
    const char* path;
    const char* interface;
    const char* member;
};

// Calls `method` with the arguments `append` adds, and waits for its reply
// until `deadline` at most: the reply, or null on an error, a refusal or no
// answer in time. `nobody`, when given, tells whether the bus said that no
// one offers the destination at all.
Message call(sd_bus* bus, const Method& method, const std::function<int(sd_bus_message*)>& append,
             Clock::time_point deadline, bool* nobody = nullptr);

// Sends a call that wants no reply, and waits only until the bus has it.
void send(sd_bus* bus, const Method& method, const std::function<int(sd_bus_message*)>& append);

} // namespace halvorine::sdbus
