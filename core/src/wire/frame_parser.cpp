#include "halvorine/core/wire/frame_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace halvorine {
namespace {

// Less room than one TLS record's plaintext at the end of the buffer is not
// worth a read.
constexpr std::size_t minimumRoom = 16 * 1024;

// A connection's first buffer: most say hello, send a few small messages
// and go, and a stranger's silent connections must cost little. A parser
// that fills it moves on to full-size buffers.
constexpr std::size_t firstBufferSize = 64 * 1024;

// The buffer being filled, and a few whose frames are still on their way
// through the engine.
constexpr std::size_t buffersKept = 4;

// A frame this large would mostly have to move when it starts near the end
// of a buffer.
constexpr std::size_t largeFrame = FrameParser::bufferSize / 4;

} // namespace

FrameParser::FrameParser() : pool_(buffersKept) {}

std::span<std::uint8_t> FrameParser::space() {
    if (failure_) {
        throw ProtocolError(*failure_);
    }
    frames_.clear();
    earlier_.clear();
    const std::span<std::uint8_t> into = room();
    if (!largeFrames_) {
        return into;
    }
    // After a large frame the next one is likely large too: its header is
    // taken in alone, then the frame up to its last byte, so it lands whole
    // in a buffer that holds it and none of it is ever moved. Two receives
    // more per frame are nothing beside the copy of half a megabyte.
    const std::size_t pending = end_ - begin_;
    if (pending < Wire::headerSize) {
        return into.first(Wire::headerSize - pending);
    }
    const std::size_t length = be::read32(ByteView(buffer_->data() + begin_, pending), 1);
    return into.first(std::min(into.size(), begin_ + Wire::headerSize + length - end_));
}

std::span<std::uint8_t> FrameParser::room() {
    // A frame whose header is in must fit from where it starts; short of
    // that, some room is enough. Either way the bytes of the frame under way
    // move to a new buffer and the old one is left to those who keep its
    // frames: nothing is ever written where a frame was handed out.
    const std::size_t pending = end_ - begin_;
    std::size_t needed = pending + minimumRoom;
    if (pending >= Wire::headerSize) {
        // Checked when it came in, so within the payload limit.
        const std::size_t length = be::read32(ByteView(buffer_->data() + begin_, pending), 1);
        needed = std::max(needed, Wire::headerSize + length);
    }
    if (!buffer_ || buffer_->size() - begin_ < needed) {
        // Let go of the full buffer first where its frames are done and
        // little of it moves: if every frame kept from it is gone too, the
        // pool hands the same memory back, still in the cache.
        std::array<std::uint8_t, 4096> carried;
        const bool carry = buffer_ && frames_.empty() && pending <= carried.size();
        if (carry) {
            std::memcpy(carried.data(), buffer_->data() + begin_, pending);
            kept_ = {};
            buffer_.reset();
        }
        std::shared_ptr<Bytes> next =
            pool_.take(std::max(buffer_ || carry ? bufferSize : firstBufferSize, needed));
        if (pending > 0) {
            std::memcpy(next->data(), carry ? carried.data() : buffer_->data() + begin_, pending);
        }
        if (!frames_.empty()) {
            earlier_.push_back(kept_ ? std::move(kept_) : SharedBytes::Issuer(std::move(buffer_)));
        }
        kept_ = {};
        buffer_ = std::move(next);
        begin_ = 0;
        end_ = pending;
    }
    return {buffer_->data() + end_, buffer_->size() - end_};
}

std::span<const Frame> FrameParser::received(std::size_t count) {
    if (failure_) {
        throw ProtocolError(*failure_);
    }
    frames_.clear();
    earlier_.clear();
    end_ += std::min(count, buffer_ ? buffer_->size() - end_ : 0);
    parseMore();
    return frames_;
}

std::span<const Frame> FrameParser::append(ByteView bytes) {
    if (failure_) {
        throw ProtocolError(*failure_);
    }
    frames_.clear();
    earlier_.clear();
    // Whole frames in one pass wherever they fit, so many small frames in
    // one call cost linear time.
    while (!bytes.empty()) {
        const std::span<std::uint8_t> into = room();
        const std::size_t n = std::min(into.size(), bytes.size());
        std::memcpy(into.data(), bytes.data(), n);
        bytes = bytes.subspan(n);
        end_ += n;
        parseMore();
    }
    return frames_;
}

void FrameParser::parseMore() {
    const std::uint8_t* const data = buffer_ ? buffer_->data() : nullptr;
    while (end_ - begin_ >= Wire::headerSize) {
        const ByteView rest(data + begin_, end_ - begin_);
        const auto kind = Wire::kindFromRaw(rest[0]);
        const std::uint32_t length = be::read32(rest, 1);
        if (!kind || length > Wire::maxPayload) {
            // Completed frames have left the buffer all the same; the bad
            // header stays, and so does the failure.
            failure_ = kind ? ProtocolError::Code::oversized : ProtocolError::Code::unknownKind;
            frames_.clear();
            earlier_.clear();
            throw ProtocolError(*failure_);
        }
        if (rest.size() < Wire::headerSize + length) {
            return;
        }
        frames_.push_back(Frame{*kind, rest.subspan(Wire::headerSize, length)});
        begin_ += Wire::headerSize + length;
        largeFrames_ = length >= largeFrame;
    }
}

SharedBytes FrameParser::keepElsewhere(const Frame& frame) {
    if (!kept_ && buffer_) {
        kept_ = SharedBytes::Issuer(buffer_);
        if (kept_.holds(frame.payload)) {
            return kept_.part(frame.payload);
        }
    }
    for (SharedBytes::Issuer& earlier : earlier_) {
        if (earlier.holds(frame.payload)) {
            return earlier.part(frame.payload);
        }
    }
    // Not a frame of the last call: only its own bytes can keep it.
    return SharedBytes(Bytes(frame.payload.begin(), frame.payload.end()));
}

ByteView FrameParser::buffer() const {
    if (!buffer_) {
        return {};
    }
    return {buffer_->data() + begin_, end_ - begin_};
}

} // namespace halvorine
