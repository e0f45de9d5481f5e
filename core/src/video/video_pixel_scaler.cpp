#include "halvorine/core/video/video_pixel_scaler.hpp"

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "video/ffmpeg.hpp"
#include "video/video_limits.hpp"

#include <cerrno>
#include <new>

namespace halvorine {
namespace {

// How far, in pixels of the scaled picture, a changed source pixel can spread
// through the bilinear filter: a pixel or two of luma, twice that through the
// halved chroma planes, and a little for rounding.
constexpr int changeReach = 6;

} // namespace

struct VideoPixelScaler::Impl {
    Impl(int width, int height)
        : pool(width, height, poolCapacity, PixelFormat::yuv420), scaler(width, height) {}
    PixelBufferPool pool;
    ffmpeg::PictureScaler scaler;
};

VideoPixelScaler::VideoPixelScaler(int width, int height) : width_(width), height_(height) {
    if (!video::validSide(width) || !video::validSide(height)) {
        throw CodecError::invalidFrame();
    }
    impl_ = std::make_unique<Impl>(width, height);
}

VideoPixelScaler::~VideoPixelScaler() = default;

PixelBuffer VideoPixelScaler::resize(const PixelBuffer& buffer) {
    if (!buffer) {
        throw CodecError::invalidFrame();
    }
    // Whatever its format, a picture at the target size is the encoder's to
    // take as it is.
    if (buffer.width() == width_ && buffer.height() == height_) {
        return buffer;
    }
    std::optional<PixelBuffer> target;
    try {
        target = impl_->pool.take();
    } catch (const std::bad_alloc&) {
        // The pool fills itself on first use; memory running out then is a
        // codec failure like any other to the capture side.
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    if (!target) {
        throw CodecError::withStatus(AVERROR(ENOBUFS));
    }
    std::uint8_t* const planes[] = {target->data(0), target->data(1), target->data(2)};
    const int strides[] = {static_cast<int>(target->stride(0)), static_cast<int>(target->stride(1)),
                           static_cast<int>(target->stride(2))};
    if (!impl_->scaler.scale(buffer, planes, strides)) {
        throw CodecError::withStatus(AVERROR(EINVAL));
    }
    target->repeatEdges();
    if (const auto& changes = buffer.changes()) {
        try {
            return target->withChanges(changes->scaled(width_, height_, changeReach));
        } catch (const std::bad_alloc&) {
            // A picture that says nothing of its changes is encoded whole.
        }
    }
    return *std::move(target);
}

} // namespace halvorine
