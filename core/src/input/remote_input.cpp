#include "halvorine/core/input/remote_input.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"

#include <cmath>

namespace halvorine {

bool RemoteInput::isValid() const {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= maxAmount && std::fabs(y) <= maxAmount &&
           unicode::utf16Length(value) <= maxValueUtf16 && modifiers.size() <= maxModifiers;
}

RemoteInput RemoteInput::fromJson(const json::Value& v) {
    const json::Object o(v);
    return RemoteInput{o.required<Action>("action"), o.required<double>("x"), o.required<double>("y"),
                       o.required<std::string>("value"), o.required<std::vector<std::string>>("modifiers")};
}

json::Value RemoteInput::toJson() const {
    return json::Builder()
        .set("action", action)
        .set("x", x)
        .set("y", y)
        .set("value", value)
        .set("modifiers", modifiers)
        .build();
}

} // namespace halvorine
