#include "sd_bus_handles.hpp"

namespace halvorine::sdbus {

Bus connect(const std::string& address) {
    sd_bus* raw = nullptr;
    if (address.empty()) {
        return sd_bus_open_system(&raw) < 0 ? nullptr : Bus(raw);
    }
    if (sd_bus_new(&raw) < 0) {
        return nullptr;
    }
    Bus bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0) {
        return nullptr;
    }
    return bus;
}

} // namespace halvorine::sdbus
