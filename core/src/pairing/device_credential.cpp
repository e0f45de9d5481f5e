#include "halvorine/core/pairing/device_credential.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/pairing.hpp"

namespace halvorine {

DeviceCredential::DeviceCredential(Uuid id, std::string_view name, std::string secret, Date createdAt)
    : DeviceCredential(Verbatim{}, id, unicode::graphemePrefix(name, nameLimit), std::move(secret),
                       createdAt) {}

DeviceCredential::DeviceCredential(Verbatim, Uuid id, std::string name, std::string secret, Date createdAt)
    : id_(id), name_(std::move(name)), secret_(std::move(secret)), createdAt_(createdAt) {}

// The name must also be UTF-8: a registry holding one that is not could no
// longer be written as JSON, so no later change of it could be saved.
bool DeviceCredential::isValid() const {
    return !name_.empty() && unicode::isValidUtf8(name_) && unicode::graphemeCount(name_) <= nameLimit &&
           Pairing::valid(secret_);
}

std::string DeviceCredential::identity() const {
    return "Halvorine-device-" + id_.lowerText();
}

DeviceCredential DeviceCredential::fromJson(const json::Value& v) {
    const json::Object o(v);
    return DeviceCredential(Verbatim{}, o.required<Uuid>("id"), o.required<std::string>("name"),
                            o.required<std::string>("secret"), o.required<Date>("createdAt"));
}

json::Value DeviceCredential::toJson() const {
    return json::Builder()
        .set("id", id_)
        .set("name", name_)
        .set("secret", secret_)
        .set("createdAt", createdAt_)
        .build();
}

} // namespace halvorine
