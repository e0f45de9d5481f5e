#pragma once

#include "halvorine/core/video/pixel_rect.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

namespace halvorine::x11 {

// Knows which windows carry the exclusion property, from the events of the
// window tree rather than a query of the whole tree per frame: the root's
// children (top-level windows and window-manager frames) and their windows
// down to `trackedDepth`, where a reparenting window manager puts the
// client windows that carry the property. Where they are is asked in the
// same pipeline as each screen grab, so it is exactly where they were then.
class ExcludedWindows {
  public:
    // A frame holds the client, sometimes inside one wrapper of its own.
    static constexpr int trackedDepth = 3;

    ExcludedWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property);

    // Selects the events it follows and reads the tree as it stands; the
    // selection comes first, so no change in between is missed.
    void start();

    // Takes in one event (anything: those it does not follow are ignored).
    // True when what must be blacked out may have changed: a window gained
    // or lost the property, or one that has it (or a window it lies in)
    // was mapped, unmapped, moved, resized, reparented or destroyed.
    bool handle(const xcb_generic_event_t& event);

    // Asks where the excluded windows are; `collect` reads the answers.
    struct Query {
        struct Asked {
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_window_attributes_cookie_t attributes;
        };
        std::vector<Asked> asked;
    };
    Query ask() const;
    // The excluded windows that are viewable, borders included, in the
    // root's coordinates, as the server saw them when it answered.
    std::vector<PixelRect> collect(const Query& query) const;

    std::size_t trackedCount() const noexcept { return windows_.size(); }

  private:
    struct Window {
        xcb_window_t parent = XCB_WINDOW_NONE;
        int depth = 0;
        bool excluded = false;
        // The sequence of the request that read the property: a property
        // event older than it is already in its answer.
        std::uint32_t propertyKnownAt = 0;
    };
    struct Found {
        xcb_window_t window;
        xcb_window_t parent;
        int depth;
    };

    // Follows the windows found, and what lies in them, down to the tracked
    // depth; true when any carries the property.
    bool track(std::vector<Found> found);
    // Forgets a window and everything in it; true when any was excluded.
    bool forget(xcb_window_t window);
    int depthOf(xcb_window_t window) const;
    bool mattersToExclusion(xcb_window_t window) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t property_;
    std::unordered_map<xcb_window_t, Window> windows_;
};

} // namespace halvorine::x11
