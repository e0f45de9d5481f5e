#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine {

// A 16-byte identifier. JSON records carry the upper-case text; key identities
// and service names the lower-case text.
class Uuid {
  public:
    using Storage = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Storage& bytes) : bytes_(bytes) {}

    // Version 4 from the system's secure random source.
    static Uuid random();
    // The canonical 8-4-4-4-12 form, hexadecimal digits in either case.
    static std::optional<Uuid> parse(std::string_view text);

    std::string upperText() const;
    std::string lowerText() const;
    const Storage& bytes() const { return bytes_; }

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    Storage bytes_{};
};

} // namespace halvorine

template <> struct std::hash<halvorine::Uuid> {
    std::size_t operator()(const halvorine::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes()) {
            h = h * 131 + b;
        }
        return h;
    }
};
