#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <xcb/xcb.h>

namespace halvorine::x11 {

// The integer setting `name` of an XSETTINGS property (the desktop's settings
// manager publishes them on the _XSETTINGS_SETTINGS property of the owner of
// the _XSETTINGS_S<screen> selection); none when the property does not hold
// it, or is damaged.
std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property, std::string_view name);

// The integer setting `name` of the settings manager of the screen whose
// root window is `root`, asked on `c`; none when no manager runs, or it does
// not publish the setting.
std::optional<std::int32_t> readXsettingsInteger(xcb_connection_t* c, xcb_window_t root,
                                                 std::string_view name);

} // namespace halvorine::x11
