#include "halvorine/core/phone/audio_playout_buffer.hpp"

namespace halvorine {

bool AudioPlayoutBuffer::wouldOverflow(int count) const {
    return count <= 0 || count > maximumFrames - frames_;
}

void AudioPlayoutBuffer::append(int count) {
    if (!wouldOverflow(count)) {
        frames_ += count;
    }
}

bool AudioPlayoutBuffer::rendered(int count) {
    // Compared, not subtracted, so no count can overflow.
    const bool ranEmpty = count >= frames_;
    if (ranEmpty) {
        frames_ = 0;
    } else if (count > 0) {
        frames_ -= count;
    }
    return ranEmpty;
}

} // namespace halvorine
