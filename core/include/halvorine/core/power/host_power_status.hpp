#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"

namespace halvorine {

// The keep-awake state the host tells every session in its welcome.
struct HostPowerStatus {
    KeepAwakePolicy policy = KeepAwakePolicy::off;
    bool isPreventingSleep = false; // the power assertion is held right now

    static HostPowerStatus fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const HostPowerStatus&, const HostPowerStatus&) = default;
};

} // namespace halvorine
