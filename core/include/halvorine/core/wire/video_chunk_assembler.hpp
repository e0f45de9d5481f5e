#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace halvorine {

// Puts the chunks of one connection back together. Chunks of a payload must
// arrive in order, without gaps or repeats, and a new payload begins only
// after the previous one completed.
class VideoChunkAssembler {
  public:
    // Returns the whole payload when this chunk completes it, otherwise none.
    // Throws ProtocolError malformed for a chunk outside 17...32784 bytes, a
    // first chunk whose offset is not 0, an id or total other than those of
    // the payload under way, an offset other than the bytes collected, or
    // data past the total; oversized for a total outside 1...8 MiB. A throw
    // leaves the assembler exactly as it was.
    std::optional<Bytes> append(ByteView chunk);

    // The payload under way: its id (none while idle), its total length and
    // the bytes collected so far.
    std::optional<std::uint64_t> id() const { return id_; }
    std::size_t total() const { return total_; }
    const Bytes& bytes() const { return bytes_; }

  private:
    std::optional<std::uint64_t> id_;
    std::size_t total_ = 0;
    Bytes bytes_;
};

} // namespace halvorine
