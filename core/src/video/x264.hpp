#pragma once

// The one place that names libx264's handle: an owning alias, so no other
// file closes one by hand. Private to the Core library.

#include <cstdint>
#include <memory>

extern "C" {
#include <x264.h>
}

namespace halvorine::x264 {

struct EncoderClose {
    void operator()(x264_t* encoder) const noexcept { x264_encoder_close(encoder); }
};

using Encoder = std::unique_ptr<x264_t, EncoderClose>;

} // namespace halvorine::x264
