#include "halvorine/core/session/session_challenge.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

SessionChallenge SessionChallenge::fromJson(const json::Value& v) {
    return SessionChallenge{json::Object(v).required<std::string>("nonce")};
}

json::Value SessionChallenge::toJson() const {
    return json::Builder().set("nonce", nonce).build();
}

} // namespace halvorine
