#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"

#include <optional>
#include <string>

namespace halvorine::phone {

// What the command-line phone keeps between runs, as a phone keeps it in its
// own storage: who it is, and once paired, the host's record with the
// credential that host issued. One JSON file, readable by its owner only and
// replaced whole on every save, so a crash leaves the old file or the new
// one, never half of either.
//
//   {"version":1, "deviceID":"<UUID>", "name":"<phone name>",
//    "host":<the host's record as its pairing response carried it>}
//
// "host" is left out until the phone is paired.
struct PhoneState {
    static constexpr int currentVersion = 1;
    static constexpr const char* defaultName = "halvorine-phone";

    Uuid deviceID;
    std::string name;
    std::optional<RegisteredMac> host;

    // A phone that has never paired: a new identifier and the given name.
    static PhoneState fresh(std::string name = defaultName);

    // Throws FileError for a file that cannot be read, is readable by
    // others, or does not hold a valid state (a bad record, or a credential
    // issued to another phone).
    static PhoneState load(const std::string& path);
    // None when there is no file at `path`; otherwise as load().
    static std::optional<PhoneState> loadIfPresent(const std::string& path);
    // Writes a temporary file of mode 0600 beside `path`, flushes it to disk
    // and renames it over `path`. Throws FileError.
    void save(const std::string& path) const;

    // Decoding checks the whole state: the version, a name a host accepts,
    // and a valid host record whose credential names this phone.
    static PhoneState fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const PhoneState&, const PhoneState&) = default;
};

} // namespace halvorine::phone
