#include "halvorine/core/power/host_power_status.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

HostPowerStatus HostPowerStatus::fromJson(const json::Value& v) {
    const json::Object o(v);
    return HostPowerStatus{o.required<KeepAwakePolicy>("policy"), o.required<bool>("isPreventingSleep")};
}

json::Value HostPowerStatus::toJson() const {
    return json::Builder().set("policy", policy).set("isPreventingSleep", isPreventingSleep).build();
}

} // namespace halvorine
