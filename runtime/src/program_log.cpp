#include "halvorine/runtime/program_log.hpp"

#include <cstdio>
#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace halvorine {

void programLog(std::string_view topic, std::string_view text, bool toStandardError) {
    const std::string line = std::string(topic) + ": " + std::string(text);
    // The line is an argument, never the format.
    sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%i", LOG_INFO, "HALVORINE_TOPIC=%.*s",
                    static_cast<int>(topic.size()), topic.data(), nullptr);
    if (toStandardError) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace halvorine
