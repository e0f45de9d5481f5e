#include "ports.hpp"
#include "serial_queue.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <syslog.h>
#include <time.h>

namespace halvorine::driver {
namespace {

class MonotonicClock final : public HostClock {
  public:
    std::uint64_t now() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    // The clock counts nanoseconds.
    Timebase timebase() override { return {1, 1}; }
};

class SystemLog final : public DriverLog {
  public:
    void notice(std::string_view line) override {
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    }
    void debug(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
};

// A bundle is the folder named after its identifier beside the loaded module.
class ModuleResources final : public ResourceLocator {
  public:
    std::optional<std::string> resourceURL(std::string_view bundleID, std::string_view resource) override {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&linuxPorts), &info) == 0 || info.dli_fname == nullptr) {
            return std::nullopt;
        }
        std::error_code error;
        auto module = std::filesystem::canonical(info.dli_fname, error);
        if (error) {
            return std::nullopt;
        }
        auto bundle = module.parent_path() / std::string(bundleID);
        auto file = bundle / std::string(resource);
        if (!std::filesystem::is_directory(bundle, error) || !std::filesystem::is_regular_file(file, error)) {
            return std::nullopt;
        }
        return "file://" + percentEncoded(file.string());
    }

  private:
    static std::string percentEncoded(const std::string& path) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : path) {
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
};

Ports& current() {
    static Ports ports = linuxPorts();
    return ports;
}

} // namespace

Ports linuxPorts() {
    static MonotonicClock clock;
    static SerialQueue queue;
    static SystemLog log;
    static ModuleResources resources;
    return Ports{&clock, &queue, &log, &resources};
}

const Ports& ports() {
    return current();
}

void setPorts(const Ports& replacement) {
    current() = replacement;
}

} // namespace halvorine::driver
