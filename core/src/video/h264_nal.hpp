#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <vector>

// NAL-unit plumbing shared by the encoder and the sample builder.
namespace halvorine::h264 {

enum NalType : int { sliceIdr = 5, sei = 6, sps = 7, pps = 8, accessUnitDelimiter = 9 };

inline int nalType(ByteView nal) {
    return nal.empty() ? -1 : (nal[0] & 0x1f);
}

// The NAL units of an Annex B byte stream, without their start codes and
// without the zero bytes that may pad one before the next start code.
std::vector<ByteView> splitAnnexB(ByteView stream);

} // namespace halvorine::h264
