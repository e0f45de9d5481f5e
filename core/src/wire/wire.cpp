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

void Wire::appendHeader(Bytes& out, Kind kind, std::size_t payloadSize) {
    if (payloadSize > maxPayload) {
        throw ProtocolError(ProtocolError::Code::oversized);
    }
    out.push_back(rawValue(kind));
    be::append32(out, static_cast<std::uint32_t>(payloadSize));
}

Bytes Wire::header(Kind kind, std::size_t payloadSize) {
    Bytes out;
    out.reserve(headerSize);
    appendHeader(out, kind, payloadSize);
    return out;
}

Bytes Wire::encode(Kind kind, ByteView payload) {
    Bytes out = header(kind, payload.size());
    out.reserve(headerSize + payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace halvorine
