#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace halvorine::x11 {

// An eventfd any thread may poke to wake a thread that polls it.
class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Negative when the kernel gave us none.
    int fd() const noexcept { return fd_; }
    void poke() const;
    // Forgets the pokes so far.
    void drain() const;

  private:
    int fd_ = -1;
};

// A few frame-sized shared-memory segments, made and attached to the X
// server once, which the server fills with XShmGetImage. A frame handed on
// keeps its segment out of use until its last copy is released, from any
// thread, also after the capture and its connection are gone; each return
// pokes `wakeup`, since the capture may be waiting for a free segment.
class ShmFrames : public std::enable_shared_from_this<ShmFrames> {
  public:
    // Null when the segments cannot be made or the server cannot attach
    // them (a server on another machine, or one whose shared memory is not
    // ours).
    static std::shared_ptr<ShmFrames> create(xcb_connection_t* connection, std::size_t count, int width,
                                             int height, std::shared_ptr<Wakeup> wakeup);
    ~ShmFrames();
    ShmFrames(const ShmFrames&) = delete;
    ShmFrames& operator=(const ShmFrames&) = delete;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    std::size_t stride() const noexcept {
        return static_cast<std::size_t>(width_) * PixelBuffer::bytesPerPixel;
    }
    std::size_t bytes() const noexcept { return stride() * static_cast<std::size_t>(height_); }

    // A segment nobody holds, now the caller's; none while all are out.
    std::optional<std::size_t> take();
    bool anyFree() const;
    // Returns a taken segment that was not handed on.
    void giveBack(std::size_t index);

    xcb_shm_seg_t segment(std::size_t index) const { return segments_[index].seg; }
    std::uint8_t* pixels(std::size_t index) const { return segments_[index].pixels; }
    // A taken segment as a frame; the segment comes back when its last copy goes.
    PixelBuffer hand(std::size_t index);

  private:
    struct Segment {
        int id = -1;
        std::uint8_t* pixels = nullptr;
        xcb_shm_seg_t seg = 0;
    };
    ShmFrames(int width, int height, std::shared_ptr<Wakeup> wakeup);

    int width_;
    int height_;
    std::shared_ptr<Wakeup> wakeup_;
    std::vector<Segment> segments_;
    mutable std::mutex mutex_;
    std::vector<std::size_t> free_;
};

} // namespace halvorine::x11
