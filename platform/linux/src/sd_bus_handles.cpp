#include "sd_bus_handles.hpp"

#include <algorithm>

namespace halvorine::sdbus {

Bus connect(const std::string& address, DefaultBus fallback) {
    sd_bus* raw = nullptr;
    if (address.empty()) {
        const int opened = fallback == DefaultBus::system ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
        return opened < 0 ? nullptr : Bus(raw);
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

namespace {

Message newCall(sd_bus* bus, const Method& method, const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, method.destination, method.path, method.interface,
                                       method.member) < 0) {
        return nullptr;
    }
    Message message(raw);
    if (append && append(raw) < 0) {
        return nullptr;
    }
    return message;
}

} // namespace

Message call(sd_bus* bus, const Method& method, const std::function<int(sd_bus_message*)>& append,
             Clock::time_point deadline, bool* nobody) {
    const Message message = newCall(bus, method, append);
    if (!message) {
        return nullptr;
    }
    // sd-bus reads a timeout of 0 as its default of 25 seconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const auto timeout = static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 1));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call(bus, message.get(), timeout, &error, &reply);
    if (nobody) {
        *nobody = called < 0 && (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                                 sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER));
    }
    sd_bus_error_free(&error);
    return called < 0 ? nullptr : Message(reply);
}

void send(sd_bus* bus, const Method& method, const std::function<int(sd_bus_message*)>& append) {
    const Message message = newCall(bus, method, append);
    if (!message || sd_bus_message_set_expect_reply(message.get(), 0) < 0) {
        return;
    }
    if (sd_bus_send(bus, message.get(), nullptr) >= 0) {
        sd_bus_flush(bus);
    }
}

} // namespace halvorine::sdbus
