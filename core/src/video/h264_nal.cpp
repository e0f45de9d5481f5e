#include "video/h264_nal.hpp"

namespace halvorine::h264 {
namespace {

// Index of the first byte after the next 00 00 01 at or after `from`, or
// stream.size() when there is none.
std::size_t nextStart(ByteView stream, std::size_t from) {
    for (std::size_t i = from; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            return i + 3;
        }
    }
    return stream.size();
}

} // namespace

std::vector<ByteView> splitAnnexB(ByteView stream) {
    std::vector<ByteView> units;
    std::size_t begin = nextStart(stream, 0);
    while (begin < stream.size()) {
        const std::size_t next = nextStart(stream, begin);
        std::size_t end = next == stream.size() ? next : next - 3;
        while (end > begin && stream[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            units.push_back(stream.subspan(begin, end - begin));
        }
        begin = next;
    }
    return units;
}

} // namespace halvorine::h264
