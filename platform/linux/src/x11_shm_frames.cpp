#include "x11_shm_frames.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace halvorine::x11 {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Wakeup::poke() const {
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Wakeup::drain() const {
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

ShmFrames::ShmFrames(int width, int height, std::shared_ptr<Wakeup> wakeup)
    : width_(width), height_(height), wakeup_(std::move(wakeup)) {}

std::shared_ptr<ShmFrames> ShmFrames::create(xcb_connection_t* connection, std::size_t count, int width,
                                             int height, std::shared_ptr<Wakeup> wakeup) {
    std::shared_ptr<ShmFrames> frames(new ShmFrames(width, height, std::move(wakeup)));
    for (std::size_t i = 0; i < count; ++i) {
        Segment segment;
        segment.id = ::shmget(IPC_PRIVATE, frames->bytes(), IPC_CREAT | 0600);
        if (segment.id < 0) {
            return nullptr;
        }
        void* address = ::shmat(segment.id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(segment.id, IPC_RMID, nullptr);
            return nullptr;
        }
        segment.pixels = static_cast<std::uint8_t*>(address);
        segment.seg = xcb_generate_id(connection);
        frames->segments_.push_back(segment);
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_shm_attach_checked(connection, segment.seg, segment.id, 0));
        // Once the server holds it (or could not), nobody else needs its
        // name: marked for removal, it goes away with the last user, even
        // when we crash.
        ::shmctl(segment.id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            return nullptr;
        }
        frames->free_.push_back(i);
    }
    return frames;
}

ShmFrames::~ShmFrames() {
    // The server lets go of its side when our connection closes.
    for (const Segment& segment : segments_) {
        ::shmdt(segment.pixels);
    }
}

std::optional<std::size_t> ShmFrames::take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) {
        return std::nullopt;
    }
    const std::size_t index = free_.back();
    free_.pop_back();
    return index;
}

bool ShmFrames::anyFree() const {
    const std::lock_guard lock(mutex_);
    return !free_.empty();
}

void ShmFrames::giveBack(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(index);
    }
    wakeup_->poke();
}

PixelBuffer ShmFrames::hand(std::size_t index) {
    return PixelBuffer::wrap(segments_[index].pixels, width_, height_, stride(),
                             [frames = shared_from_this(), index] { frames->giveBack(index); });
}

} // namespace halvorine::x11
