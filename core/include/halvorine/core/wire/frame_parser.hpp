#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <vector>

namespace halvorine {

struct Frame {
    Wire::Kind kind;
    Bytes payload;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Splits a received byte stream back into frames.
class FrameParser {
  public:
    // Adds received bytes and returns the frames now complete, in arrival
    // order. Throws ProtocolError unknownKind or oversized as soon as a bad
    // header is in; the frames completed by that call are then discarded
    // with it, and every later call throws again, since a stream that lost
    // its framing cannot be resynchronised.
    std::vector<Frame> append(ByteView bytes);

    // The bytes that do not yet form a whole frame.
    const Bytes& buffer() const { return buffer_; }

  private:
    Bytes buffer_;
};

} // namespace halvorine
