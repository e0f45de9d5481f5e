#include "halvorine/core/pairing/connection_route.hpp"

#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"

#include <algorithm>

namespace halvorine {
namespace {

// A decimal number 0...255, leading zeros allowed; none otherwise.
std::optional<int> octet(std::string_view part) {
    if (part.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > 255) {
            return std::nullopt;
        }
    }
    return value;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return unicode::lowercased(a) == unicode::lowercased(b);
}

} // namespace

std::optional<std::string> ConnectionRoute::address() const {
    if (kind == Kind::nearby) {
        return std::nullopt;
    }
    return text;
}

bool ConnectionRoute::isTailscaleAddress(std::string_view address) {
    std::string text = unicode::lowercased(address);
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos) {
        return false;
    }
    text = text.substr(first, text.find_last_not_of('.') - first + 1);
    if (text.ends_with(tailscaleDNSSuffix) || text.starts_with("fd7a:115c:a1e0:")) {
        return true;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (;;) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 4) {
        return false;
    }
    std::optional<int> values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = octet(parts[i]);
        if (!values[i]) {
            return false;
        }
    }
    return parts[0] == "100" && *values[1] >= 64 && *values[1] <= 127;
}

std::vector<ConnectionRoute> ConnectionRoute::plan(const RegisteredMac& mac) {
    std::vector<ConnectionRoute> routes{nearby()};
    const auto local = mac.resolvedLocalAddress();
    if (local) {
        routes.push_back(ConnectionRoute::local(*local));
    }
    if (const auto remote = mac.resolvedTailscaleAddress();
        remote && !equalIgnoringCase(*remote, local.value_or(""))) {
        routes.push_back(tailscale(*remote));
    }
    return routes;
}

} // namespace halvorine
