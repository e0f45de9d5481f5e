#pragma once

#include "halvorine/engine/ports/display_list.hpp"

#include <memory>
#include <string>

namespace halvorine {

// The X screen's RandR monitors that are active, the primary one first (when
// the server names none, the first monitor with an output is taken as the
// primary), the others in the server's order. A monitor's id
// is its first RandR output; a monitor made with `xrandr --setmonitor` and no
// output gets its name's atom with the top bit set, which no X resource id
// has. A server without RandR 1.5 shows its whole screen as one display, id 0.
// Screen changes are watched on a thread of its own.
class XRandrDisplayList : public DisplayList {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
    };

    XRandrDisplayList();
    explicit XRandrDisplayList(Options options);
    ~XRandrDisplayList() override;

    std::optional<std::vector<DisplayInfo>> displays() override;
    void setOnChange(std::function<void()> onChange) override;

  private:
    struct Watch;
    Options options_;
    std::unique_ptr<Watch> watch_;
};

} // namespace halvorine
