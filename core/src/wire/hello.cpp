#include "halvorine/core/wire/hello.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

Hello Hello::fromJson(const json::Value& v) {
    const json::Object o(v);
    return Hello(o.required<int>("version"), o.required<std::string>("role"));
}

json::Value Hello::toJson() const {
    return json::Builder().set("version", version).set("role", role).build();
}

} // namespace halvorine
