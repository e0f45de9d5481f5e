#include "xsettings.hpp"

#include "x11_display.hpp"

#include <cstddef>
#include <string>

namespace halvorine::x11 {
namespace {

// Reads the property front to back; any read past its end fails every read
// after it.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    bool ok() const { return ok_; }
    std::uint32_t card(std::size_t size) {
        if (!take(size)) {
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t byte = bytes_[at_ - size + i];
            value |= bigEndian_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    std::string_view text(std::size_t size) {
        if (!take(size)) {
            return {};
        }
        return {reinterpret_cast<const char*>(bytes_.data() + at_ - size), size};
    }
    void skip(std::size_t size) { take(size); }
    // Strings are padded to a multiple of four bytes.
    void pad(std::size_t size) { take((4 - size % 4) % 4); }

  private:
    bool take(std::size_t size) {
        ok_ = ok_ && size <= bytes_.size() - at_;
        if (ok_) {
            at_ += size;
        }
        return ok_;
    }

    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

enum SettingType : std::uint8_t { integer = 0, string = 1, color = 2 };

} // namespace

std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property, std::string_view name) {
    if (property.empty() || property[0] > 1) {
        return std::nullopt;
    }
    Reader in(property, property[0] == 1);
    in.skip(4); // byte order and padding
    in.card(4); // serial
    const std::uint32_t count = in.card(4);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t type = in.card(1);
        in.skip(1);
        const std::uint32_t nameLength = in.card(2);
        const std::string_view settingName = in.text(nameLength);
        in.pad(nameLength);
        in.card(4); // serial of its last change
        switch (type) {
        case integer: {
            const auto value = static_cast<std::int32_t>(in.card(4));
            if (in.ok() && settingName == name) {
                return value;
            }
            break;
        }
        case string: {
            const std::uint32_t length = in.card(4);
            in.skip(length);
            in.pad(length);
            break;
        }
        case color:
            in.skip(8);
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> readXsettingsInteger(xcb_connection_t* c, xcb_window_t root,
                                                 std::string_view name) {
    auto atom = [c](const std::string& atomName) {
        const auto interned = reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(atomName.size()), atomName.c_str()),
            nullptr));
        return interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    int screenNumber = 0;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem > 0;
         xcb_screen_next(&screens), ++screenNumber) {
        if (screens.data->root == root) {
            break;
        }
    }
    const xcb_atom_t selection = atom("_XSETTINGS_S" + std::to_string(screenNumber));
    const xcb_atom_t property = atom("_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto owner =
        reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // The owner may go away between the two requests: the property read
    // then fails.
    const auto settings = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, owner->owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    if (!settings || settings->format != 8) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
    return xsettingsInteger(
        std::span(bytes, static_cast<std::size_t>(xcb_get_property_value_length(settings.get()))), name);
}

} // namespace halvorine::x11
