#include "halvorine/platform/linux_host_identity.hpp"

#include "halvorine/core/pairing/vemo_service.hpp"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <climits>
#include <fstream>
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

std::string LinuxHostIdentity::chooseHostName(const std::optional<std::string>& announced,
                                              const std::string& systemName) {
    if (announced && VemoService::validAddress(*announced)) {
        return *announced;
    }
    if (!systemName.empty() && VemoService::validAddress(systemName + ".local")) {
        return systemName + ".local";
    }
    return "localhost";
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
    return chooseHostName(announcedHostName(), systemHostName());
}

} // namespace halvorine
