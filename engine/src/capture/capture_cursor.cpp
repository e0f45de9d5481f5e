#include "halvorine/engine/capture/capture_cursor.hpp"

namespace halvorine {

CaptureCursor CaptureCursor::current(CursorSource& source, const Rect& display) {
    auto image = source.current(display);
    if (!image) {
        return {};
    }
    CaptureCursor cursor;
    cursor.hotSpot = image->hotSpot;
    cursor.position = image->position;
    const auto expected =
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4;
    if (image->width > 0 && image->height > 0 && image->pixels.size() == expected) {
        cursor.size = {static_cast<double>(image->width), static_cast<double>(image->height)};
        cursor.image =
            std::make_shared<const Bitmap>(Bitmap{image->width, image->height, std::move(image->pixels)});
    }
    return cursor;
}

bool CaptureCursor::matches(const std::optional<CaptureCursor>& other) const {
    if (!other) {
        return false;
    }
    if (!(position.x == other->position.x && position.y == other->position.y &&
          size.width == other->size.width && size.height == other->size.height &&
          hotSpot.x == other->hotSpot.x && hotSpot.y == other->hotSpot.y)) {
        return false;
    }
    if (!image || !other->image) {
        return !image && !other->image;
    }
    return image == other->image ||
           (image->width == other->image->width && image->height == other->image->height &&
            image->pixels == other->image->pixels);
}

} // namespace halvorine
