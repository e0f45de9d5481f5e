#include "halvorine/core/base/json.hpp"

namespace halvorine::json {

Value parse(ByteView payload) {
    return parse(asText(payload));
}

Value parse(std::string_view text) {
    // No exceptions from the parser itself; a discarded value means malformed
    // text (nlohmann also refuses invalid UTF-8 here).
    Value v = Value::parse(text, nullptr, false);
    if (v.is_discarded()) {
        throw Error("malformed JSON text");
    }
    return v;
}

std::string dumpText(const Value& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        throw Error("text is not valid UTF-8");
    }
}

Bytes dump(const Value& value) {
    const std::string text = dumpText(value);
    return Bytes(text.begin(), text.end());
}

} // namespace halvorine::json
