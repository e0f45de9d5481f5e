#include "halvorine/core/base/json.hpp"

namespace halvorine::json {
namespace {

// Whether the text opens more arrays and objects inside one another than
// maxDepth. One pass over the bytes, before anything is built: a deeply
// nested text costs the parser a node and a stack entry per level, and a few
// megabytes of brackets took seconds and hundreds of megabytes to refuse.
// Brackets inside strings do not count; the text need not be valid, since
// the parser judges that afterwards.
bool nestsTooDeeply(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return true;
            }
            break;
        case ']':
        case '}':
            // More closing than opening is malformed; the parser says so.
            depth -= depth > 0 ? 1 : 0;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

Value parse(ByteView payload) {
    return parse(asText(payload));
}

Value parse(std::string_view text) {
    if (nestsTooDeeply(text)) {
        throw Error("JSON text nested too deeply");
    }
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
