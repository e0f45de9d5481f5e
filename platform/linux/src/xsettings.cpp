#include "xsettings.hpp"

#include <cstddef>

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

} // namespace halvorine::x11
