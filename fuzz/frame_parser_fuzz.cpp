// Splits the input in two reads at a position taken from its first byte, and
// checks that every frame handed out is a well-formed one.
#include "halvorine/core/wire/frame_parser.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t split = data[0] % size;
    const ByteView input(data + 1, size - 1);
    FrameParser parser;
    std::size_t consumed = 0;
    try {
        for (auto part :
             {input.first(std::min(split, input.size())), input.subspan(std::min(split, input.size()))}) {
            for (const Frame& f : parser.append(part)) {
                if (f.payload.size() > Wire::maxPayload) {
                    std::abort();
                }
                consumed += Wire::headerSize + f.payload.size();
            }
        }
        if (consumed + parser.buffer().size() != input.size()) {
            std::abort();
        }
    } catch (const ProtocolError&) {
        // A stream that lost its framing stays lost.
        try {
            parser.append({});
            std::abort();
        } catch (const ProtocolError&) {
        }
    }
    return 0;
}
