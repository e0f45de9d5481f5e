// A corner of a benchmark's X screen repainted 60 times a second, in turn in
// two colours, on a thread of its own: there is always a new picture to
// capture, encode and send, as on a screen where a video plays.
#pragma once

#include "halvorine/core/video/pixel_rect.hpp"
#include "x11_drawing_client.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace halvorine::bench {

class ScreenAnimation {
  public:
    explicit ScreenAnimation(const std::string& display, PixelRect corner = {0, 0, 320, 200})
        : thread_([this, display, corner] {
              DrawingClient screen(display);
              for (std::uint32_t frame = 0; !stopping_ && screen.connected(); ++frame) {
                  screen.fill(corner, frame % 2 == 0 ? 0x3070C0 : 0xC07030);
                  std::this_thread::sleep_for(std::chrono::milliseconds(16));
              }
          }) {}
    ~ScreenAnimation() {
        stopping_ = true;
        thread_.join();
    }
    ScreenAnimation(const ScreenAnimation&) = delete;
    ScreenAnimation& operator=(const ScreenAnimation&) = delete;

  private:
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace halvorine::bench
