#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

class RegisteredMac;

// One way for the phone to reach a paired computer: found nearby without an
// address, at a local-network address, or through a Tailscale network.
struct ConnectionRoute {
    enum class Kind { local, tailscale, nearby };

    Kind kind = Kind::nearby;
    std::string text; // the address of local and tailscale routes

    static ConnectionRoute local(std::string address) { return {Kind::local, std::move(address)}; }
    static ConnectionRoute tailscale(std::string address) { return {Kind::tailscale, std::move(address)}; }
    static ConnectionRoute nearby() { return {Kind::nearby, {}}; }

    // None for nearby.
    std::optional<std::string> address() const;

    // Nearby first, then the local address, then the Tailscale one unless it
    // is the local address again (ignoring case).
    static std::vector<ConnectionRoute> plan(const RegisteredMac& mac);

    // The DNS suffix under which Tailscale names a network's devices.
    static constexpr std::string_view tailscaleDNSSuffix = ".ts.net";
    // A name under the Tailscale suffix, an address with the Tailscale IPv6
    // prefix, or an IPv4 address in 100.64.0.0/10 whose first part is
    // written exactly "100".
    static bool isTailscaleAddress(std::string_view address);

    friend bool operator==(const ConnectionRoute&, const ConnectionRoute&) = default;
};

} // namespace halvorine
