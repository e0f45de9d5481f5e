#include "halvorine/core/pairing/registration_request.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/device_credential.hpp"

namespace halvorine {

bool RegistrationRequest::isValid() const {
    return !name.empty() && unicode::graphemeCount(name) <= DeviceCredential::nameLimit &&
           !unicode::containsLineBreak(name);
}

RegistrationRequest RegistrationRequest::fromJson(const json::Value& v) {
    const json::Object o(v);
    RegistrationRequest request(o.required<Uuid>("deviceID"), o.required<std::string>("name"));
    request.renewalProof = o.optional<Bytes>("renewalProof");
    return request;
}

json::Value RegistrationRequest::toJson() const {
    return json::Builder()
        .set("deviceID", deviceID)
        .set("name", name)
        .set("renewalProof", renewalProof)
        .build();
}

} // namespace halvorine
