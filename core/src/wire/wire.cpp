#include "halvorine/core/wire/wire.hpp"

#include <algorithm>

namespace halvorine {

const char* ProtocolError::what() const noexcept {
    switch (code_) {
    case Code::oversized:
        return "oversized";
    case Code::unknownKind:
        return "unknownKind";
    case Code::malformed:
        return "malformed";
    case Code::incompatible:
        return "incompatible";
    }
    return "protocol error";
}

Bytes Wire::encode(Kind kind, ByteView payload) {
    if (payload.size() > maxPayload) {
        throw ProtocolError(ProtocolError::Code::oversized);
    }
    Bytes out;
    out.reserve(headerSize + payload.size());
    out.push_back(rawValue(kind));
    be::append32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace halvorine
