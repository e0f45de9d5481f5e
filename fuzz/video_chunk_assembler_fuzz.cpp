// Chunks from a peer, in any order and with any header. The input is a list of
// chunks, each preceded by its length in two bytes. A refused chunk must leave
// the assembler exactly as it was; a completed payload must have its total.
#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    VideoChunkAssembler assembler;
    std::size_t at = 0;
    while (at + 2 <= input.size()) {
        const std::size_t length = std::min<std::size_t>(be::read16(input, at), input.size() - at - 2);
        const ByteView chunk = input.subspan(at + 2, length);
        at += 2 + length;

        const auto id = assembler.id();
        const std::size_t total = assembler.total();
        const Bytes collected = assembler.bytes();
        try {
            if (auto payload = assembler.append(chunk)) {
                if (payload->size() != total && !(!id && payload->size() == chunk.size() - 16)) {
                    std::abort();
                }
                if (assembler.id() || assembler.total() != 0 || !assembler.bytes().empty()) {
                    std::abort();
                }
            } else if (!assembler.id() || assembler.bytes().size() >= assembler.total()) {
                std::abort();
            }
        } catch (const ProtocolError&) {
            if (assembler.id() != id || assembler.total() != total || assembler.bytes() != collected) {
                std::abort();
            }
        }
    }
    return 0;
}
