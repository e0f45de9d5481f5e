#pragma once

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <cstddef>
#include <string>

namespace halvorine {

// One paired phone and the secret it shares with this computer. Only the
// name can change, and only through the registry; a new secret is a new
// credential.
class DeviceCredential {
  public:
    // Longest phone name, in user-perceived characters.
    static constexpr std::size_t nameLimit = 60;

    // Keeps the first 60 characters of `name`; checks nothing else.
    DeviceCredential(Uuid id, std::string_view name, std::string secret, Date createdAt);

    const Uuid& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& secret() const { return secret_; }
    Date createdAt() const { return createdAt_; }

    // A non-empty name of at most 60 characters and a well-formed code as
    // secret.
    bool isValid() const;
    // The pre-shared-key identity of this phone: "Halvorine-device-<id>".
    std::string identity() const;

    // Decoding neither cuts the name nor validates: the registry does.
    static DeviceCredential fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const DeviceCredential&, const DeviceCredential&) = default;

  private:
    struct Verbatim {};
    DeviceCredential(Verbatim, Uuid id, std::string name, std::string secret, Date createdAt);

    Uuid id_;
    std::string name_;
    std::string secret_;
    Date createdAt_;
};

} // namespace halvorine
