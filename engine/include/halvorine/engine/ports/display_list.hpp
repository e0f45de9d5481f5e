#pragma once

#include "halvorine/core/base/geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

struct DisplayInfo {
    std::uint32_t id = 0;
    std::string name;
    // In the desktop's coordinates, in pixels.
    Rect bounds;
    bool primary = false;
    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The displays that can be captured, the primary one first.
class DisplayList {
  public:
    virtual ~DisplayList() = default;
    // None when the displays cannot be read (no access to the screen).
    virtual std::optional<std::vector<DisplayInfo>> displays() = 0;
    // Called, from any thread, after the screen configuration changed.
    virtual void setOnChange(std::function<void()> onChange) = 0;
};

} // namespace halvorine
