#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <vector>

namespace halvorine {

// Captured audio as a capture source delivers it: a description of the
// samples and the raw bytes, not owned. Samples are in the machine's byte
// order. An interleaved view has one buffer; a planar one has one buffer per
// channel. The description says what the bytes are; whether that is a form we
// take is decided by PCMCodec::capture.
struct AudioBufferView {
    enum class SampleKind { floatingPoint, signedInteger };

    double sampleRate = 0;
    int channelCount = 0;
    SampleKind sampleKind = SampleKind::floatingPoint;
    int bitsPerSample = 0;
    bool interleaved = true;
    std::size_t frameCount = 0;
    std::vector<ByteView> buffers;
};

} // namespace halvorine
