#include "halvorine/platform/linux_host_identity.hpp"

#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/platform/linux_network_interfaces.hpp"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <charconv>
#include <climits>
#include <fstream>
#include <limits>
#include <net/route.h>
#include <sstream>
#include <unistd.h>

namespace halvorine {
namespace {

std::string systemHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

// The ".local" name avahi-daemon announces; none when it does not answer.
std::optional<std::string> announcedHostName() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here at once
    // rather than leaving us waiting for it.
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0),
                                           nullptr, nullptr, &error);
    if (client) {
        if (const char* fqdn = avahi_client_get_host_name_fqdn(client)) {
            name = fqdn;
        }
        avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return name;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One value of an environment file, its quotes removed and escapes undone.
std::string unquoted(std::string_view value) {
    std::string plain;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                plain.push_back(c);
            }
        } else if (c == '\\' && i + 1 < value.size()) {
            plain.push_back(value[++i]);
        } else if (c == quote) {
            quote = 0;
        } else if (!quote && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            plain.push_back(c);
        }
    }
    return plain;
}

} // namespace

std::optional<std::string> LinuxHostIdentity::prettyHostName(std::string_view machineInfo) {
    std::optional<std::string> name;
    std::istringstream lines{std::string(machineInfo)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view entry = trimmed(line);
        const auto equals = entry.find('=');
        if (entry.starts_with('#') || equals == std::string_view::npos ||
            trimmed(entry.substr(0, equals)) != "PRETTY_HOSTNAME") {
            continue;
        }
        // The last assignment wins, as when the shell reads the file.
        name = unquoted(trimmed(entry.substr(equals + 1)));
    }
    if (name && name->empty()) {
        return std::nullopt;
    }
    return name;
}

std::string LinuxHostIdentity::chooseHostName(const NameSources& sources) {
    if (sources.announced && VemoService::validAddress(*sources.announced)) {
        return *sources.announced;
    }
    const auto firstIpv4 = [&](const auto& wanted) -> std::optional<std::string> {
        for (const InterfaceAddress& entry : sources.addresses) {
            // Loop-back would send the phone to itself.
            if (entry.up && entry.family == InterfaceAddress::Family::ipv4 && entry.ipv4 &&
                !entry.ipv4->starts_with("127.") && wanted(entry)) {
                return entry.ipv4;
            }
        }
        return std::nullopt;
    };
    if (sources.defaultRoute) {
        if (auto address =
                firstIpv4([&](const InterfaceAddress& e) { return e.interface == *sources.defaultRoute; })) {
            return *address;
        }
    }
    if (auto address = firstIpv4([](const InterfaceAddress& e) { return e.physical; })) {
        return *address;
    }
    if (!sources.systemName.empty() && VemoService::validAddress(sources.systemName + ".local")) {
        return sources.systemName + ".local";
    }
    return "localhost";
}

std::optional<std::string> LinuxHostIdentity::defaultRouteInterface(std::string_view procNetRoute) {
    std::optional<std::string> best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    std::istringstream lines{std::string(procNetRoute)};
    std::string line;
    // The first line names the columns.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >> mask)) {
            continue;
        }
        unsigned long flagBits = 0;
        unsigned long metricValue = 0;
        const auto number = [](const std::string& text, unsigned long& value, int base) {
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
            return error == std::errc() && end == text.data() + text.size();
        };
        if (destination != "00000000" || mask != "00000000" || !number(flags, flagBits, 16) ||
            !number(metric, metricValue, 10) || (flagBits & RTF_UP) == 0) {
            continue;
        }
        if (!best || metricValue < bestMetric) {
            best = name;
            bestMetric = metricValue;
        }
    }
    return best;
}

std::optional<std::string> LinuxHostIdentity::computerName() {
    std::ifstream file(options_.machineInfoPath);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (auto pretty = prettyHostName(text.str())) {
            return pretty;
        }
    }
    std::string name = systemHostName();
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::string LinuxHostIdentity::hostName() {
    NameSources sources{.announced = announcedHostName(), .systemName = systemHostName()};
    if (!sources.announced || !VemoService::validAddress(*sources.announced)) {
        std::ifstream routes(options_.procNetRoute);
        std::ostringstream text;
        text << routes.rdbuf();
        sources.defaultRoute = defaultRouteInterface(text.str());
        sources.addresses = LinuxNetworkInterfaces({.sysfsNet = options_.sysfsNet})
                                .addresses()
                                .value_or(std::vector<InterfaceAddress>{});
    }
    return chooseHostName(sources);
}

} // namespace halvorine
