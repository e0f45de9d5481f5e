#pragma once

#include "halvorine/engine/ports/cursor_source.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace halvorine {

// The pointer as the X server shows it, through the XFIXES extension. X
// grabs never contain the pointer, so this is the only way to its shape.
// Keeps one connection open between calls, since the capture polls it many
// times a second. Calls take turns: a capture run that is still stopping
// may poll it from its queue while the next run polls from its own.
class XFixesCursorSource : public CursorSource {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
    };

    XFixesCursorSource();
    explicit XFixesCursorSource(Options options);
    ~XFixesCursorSource() override;
    XFixesCursorSource(const XFixesCursorSource&) = delete;
    XFixesCursorSource& operator=(const XFixesCursorSource&) = delete;

    std::optional<CursorImage> current(const Rect& display) override;

  private:
    struct Connection;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

} // namespace halvorine
