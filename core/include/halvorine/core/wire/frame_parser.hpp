#pragma once

#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace halvorine {

// A frame as the parser hands it out: its kind, and its payload where it
// lies in the parser's receive buffer.
struct Frame {
    Wire::Kind kind;
    ByteView payload;
};

// Splits a received byte stream back into frames.
//
// Bytes are received straight into the parser's buffer (space(), then
// received()), which comes from a pool of its own; frames are views of it,
// and keep() hands one on as shared bytes of that buffer. So a received
// byte is written once, by whoever receives it, and never copied to become a
// frame; nor does the parser allocate anything per frame, and keeping one,
// or letting it go while the parser still fills its buffer, takes no atomic
// operation (SharedBytes::Issuer). A buffer goes back to the pool once the
// parser has moved on and the last frame kept from it is gone (as the
// issuer says); a full buffer whose frames are all gone already is given
// back before the next is taken, so the same memory, still in the cache,
// is filled again.
class FrameParser {
  public:
    // The size of each receive buffer after the first, which is smaller; a
    // frame larger than that gets a buffer of its own size.
    static constexpr std::size_t bufferSize = 512 * 1024;

    FrameParser();

    // Where the next received bytes go: free room at the end of the buffer,
    // at least 16 KiB of it (one TLS record); after a large frame, the next
    // header alone, then that frame's bytes and nothing after them. Throws
    // like received() once the stream has lost its framing.
    std::span<std::uint8_t> space();
    // The buffer space() lies in: a receive holds it until it is done, so
    // the memory outlives a parser that goes first.
    std::shared_ptr<const void> receiving() const { return buffer_; }
    // The first `count` bytes of space() have been filled: returns the
    // frames now complete, in arrival order. Throws ProtocolError
    // unknownKind or oversized as soon as a bad header is in; the frames
    // completed by that call are then discarded with it, and every later
    // call throws again, since a stream that lost its framing cannot be
    // resynchronised.
    std::span<const Frame> received(std::size_t count);
    // The same for bytes that arrived elsewhere: they are copied in first.
    std::span<const Frame> append(ByteView bytes);

    // The payload of a frame of the last call, kept: shared bytes of the
    // buffer it lies in, valid for as long as they live. A frame's view is
    // valid only until the next call.
    SharedBytes keep(const Frame& frame) {
        // Mostly a frame of the buffer being filled, kept before.
        if (kept_.holds(frame.payload)) {
            return kept_.part(frame.payload);
        }
        return keepElsewhere(frame);
    }

    // The bytes that do not yet form a whole frame.
    ByteView buffer() const;

  private:
    std::span<std::uint8_t> room();
    void parseMore();
    SharedBytes keepElsewhere(const Frame& frame);

    BufferPool pool_;
    std::shared_ptr<Bytes> buffer_;
    // Hands out the frames kept from buffer_; made on the first keep().
    SharedBytes::Issuer kept_;
    std::size_t begin_ = 0; // the first byte not yet part of a frame
    std::size_t end_ = 0;   // one past the last byte received
    // The frames of the last call, and the buffers they lie in besides the
    // current one (append() may fill more than one), each with its issuer.
    std::vector<Frame> frames_;
    std::vector<SharedBytes::Issuer> earlier_;
    std::optional<ProtocolError::Code> failure_;
    // The last frame was large: space() offers the next header alone.
    bool largeFrames_ = false;
};

} // namespace halvorine
