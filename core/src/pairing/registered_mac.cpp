#include "halvorine/core/pairing/registered_mac.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/connection_route.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"

#include <algorithm>

namespace halvorine {
namespace {

bool usableOptionalAddress(const std::optional<std::string>& address) {
    return !address || address->empty() || VemoService::validAddress(*address);
}

} // namespace

bool RegisteredMac::isValid() const {
    if (name.empty() || unicode::graphemeCount(name) > nameLimit) {
        return false;
    }
    if (!VemoService::validAddress(address) || !credential_.isValid()) {
        return false;
    }
    if (!usableOptionalAddress(localAddress) || !usableOptionalAddress(tailscaleAddress)) {
        return false;
    }
    return !wakeTargets || (wakeTargets->size() <= wakeTargetLimit &&
                            std::all_of(wakeTargets->begin(), wakeTargets->end(),
                                        [](const WakeTarget& t) { return t.isValid(); }));
}

RegisteredMac RegisteredMac::fromJson(const json::Value& v) {
    const json::Object o(v);
    RegisteredMac mac(o.required<Uuid>("id"), o.required<std::string>("name"),
                      o.required<std::string>("address"), o.required<DeviceCredential>("credential"));
    mac.localAddress = o.optional<std::string>("localAddress");
    mac.tailscaleAddress = o.optional<std::string>("tailscaleAddress");
    mac.wakeTargets = o.optional<std::vector<WakeTarget>>("wakeTargets");
    return mac;
}

json::Value RegisteredMac::toJson() const {
    return json::Builder()
        .set("id", id_)
        .set("name", name)
        .set("address", address)
        .set("localAddress", localAddress)
        .set("tailscaleAddress", tailscaleAddress)
        .set("credential", credential_)
        .set("wakeTargets", wakeTargets)
        .build();
}

std::optional<std::string> RegisteredMac::resolvedLocalAddress() const {
    if (localAddress) {
        return localAddress->empty() ? std::nullopt : localAddress;
    }
    return ConnectionRoute::isTailscaleAddress(address) ? std::nullopt : std::optional(address);
}

std::optional<std::string> RegisteredMac::resolvedTailscaleAddress() const {
    if (tailscaleAddress) {
        return tailscaleAddress->empty() ? std::nullopt : tailscaleAddress;
    }
    return ConnectionRoute::isTailscaleAddress(address) ? std::optional(address) : std::nullopt;
}

} // namespace halvorine
