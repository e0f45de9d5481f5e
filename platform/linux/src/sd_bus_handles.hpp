#pragma once

#include <memory>
#include <string>
#include <systemd/sd-bus.h>

// Owning handles of sd-bus objects.
namespace halvorine::sdbus {

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A client connection to the bus at `address`, or to the system bus when it
// is empty; null when it cannot be reached.
Bus connect(const std::string& address);

} // namespace halvorine::sdbus
