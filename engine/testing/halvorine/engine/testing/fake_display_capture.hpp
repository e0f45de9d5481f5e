#pragma once

#include "halvorine/engine/ports/display_capture.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::testing {

// Makes captures that deliver only the frames the test hands them. The test
// reaches every capture made through `made()`, also after its owner has let
// go of it. Safe to drive from the test's thread while the owner starts,
// reconfigures and stops the capture on another.
class FakeDisplayCaptureFactory : public DisplayCaptureFactory {
  public:
    // One capture, as the test sees it.
    class Capture {
      public:
        // Hands the frame to the running capture's owner, on the calling
        // thread as if it were the capture's own. False when not running.
        bool deliver(CapturedFrame frame);
        // Ends the running capture as a vanished display would: onStop with
        // the reason and the text, and no frame after it. False when not
        // running.
        bool fail(const std::string& error, DisplayCaptureEnd why = DisplayCaptureEnd::displayGone);
        // Makes every later setShowsPointer refuse, or accept again.
        void refusePointerChanges(bool refuse);

        bool running() const;
        // What the capture was started with; none before its start.
        std::optional<DisplayInfo> display() const;
        // Whether the frames carry the pointer: the start's setting, then
        // every change the capture took.
        std::vector<bool> pointerSettings() const;
        int setShowsPointerCalls() const;
        int stops() const;
        // Its owner has destroyed it.
        bool released() const;

      private:
        friend class FakeDisplayCaptureFactory;
        class Object;

        mutable std::mutex mutex_;
        std::optional<std::string> failStart_;
        bool refusePointer_ = false;
        bool running_ = false;
        bool released_ = false;
        std::optional<DisplayInfo> display_;
        std::vector<bool> pointerSettings_;
        int setShowsPointerCalls_ = 0;
        int stops_ = 0;
        DisplayCapture::OnFrame onFrame_;
        DisplayCapture::OnStop onStop_;
    };

    std::unique_ptr<DisplayCapture> create() override;

    // Oldest first.
    std::vector<std::shared_ptr<Capture>> made() const;
    // The newest capture; null before the first.
    std::shared_ptr<Capture> last() const;
    // The next capture made throws DisplayCaptureError with `error` from
    // its start.
    void failNextStart(std::string error);

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Capture>> made_;
    std::optional<std::string> failNextStart_;
};

} // namespace halvorine::testing
