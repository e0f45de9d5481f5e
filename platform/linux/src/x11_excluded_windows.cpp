#include "x11_excluded_windows.hpp"

#include "x11_display.hpp"

#include <utility>

namespace halvorine::x11 {
namespace {

// Sequence numbers count up and wrap around.
bool before(std::uint32_t sequence, std::uint32_t other) {
    return static_cast<std::int32_t>(sequence - other) < 0;
}

} // namespace

ExcludedWindows::ExcludedWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property)
    : connection_(connection), root_(root), property_(property) {}

void ExcludedWindows::start() {
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return;
    }
    std::vector<Found> found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        found.push_back({children[i], root_, 1});
    }
    track(std::move(found));
}

bool ExcludedWindows::track(std::vector<Found> found) {
    bool anyExcluded = false;
    // One level at a time, each in one pipeline: a desktop has a few
    // hundred such windows, and a round trip each would make starting slow.
    while (!found.empty()) {
        struct Asked {
            Found window;
            xcb_get_property_cookie_t property;
            std::optional<xcb_query_tree_cookie_t> tree;
        };
        std::vector<Asked> asked;
        for (const Found& f : found) {
            if (!windows_.try_emplace(f.window, Window{.parent = f.parent, .depth = f.depth}).second) {
                continue;
            }
            // Events first, then the questions: whatever changes after the
            // answers comes as an event.
            const bool holdsTracked = f.depth < trackedDepth;
            const std::uint32_t mask =
                XCB_EVENT_MASK_PROPERTY_CHANGE | (holdsTracked ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0);
            xcb_change_window_attributes(connection_, f.window, XCB_CW_EVENT_MASK, &mask);
            Asked a{f,
                    xcb_get_property(connection_, 0, f.window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                    {}};
            if (holdsTracked) {
                a.tree = xcb_query_tree(connection_, f.window);
            }
            asked.push_back(a);
        }
        std::vector<Found> next;
        for (const Asked& a : asked) {
            // A window already gone answers with an error; its destruction
            // is on its way as an event.
            const auto property = reply(xcb_get_property_reply(connection_, a.property, nullptr));
            const auto it = windows_.find(a.window.window);
            if (property && it != windows_.end()) {
                it->second.excluded = property->type != XCB_ATOM_NONE;
                it->second.propertyKnownAt = a.property.sequence;
                anyExcluded = anyExcluded || it->second.excluded;
            }
            if (!a.tree) {
                continue;
            }
            const auto tree = reply(xcb_query_tree_reply(connection_, *a.tree, nullptr));
            if (!tree) {
                continue;
            }
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                next.push_back({children[i], a.window.window, a.window.depth + 1});
            }
        }
        found = std::move(next);
    }
    return anyExcluded;
}

bool ExcludedWindows::forget(xcb_window_t window) {
    const auto it = windows_.find(window);
    if (it == windows_.end()) {
        return false;
    }
    bool anyExcluded = it->second.excluded;
    windows_.erase(it);
    std::vector<xcb_window_t> gone = {window};
    while (!gone.empty()) {
        const xcb_window_t parent = gone.back();
        gone.pop_back();
        for (auto child = windows_.begin(); child != windows_.end();) {
            if (child->second.parent != parent) {
                ++child;
                continue;
            }
            anyExcluded = anyExcluded || child->second.excluded;
            gone.push_back(child->first);
            child = windows_.erase(child);
        }
    }
    return anyExcluded;
}

int ExcludedWindows::depthOf(xcb_window_t window) const {
    if (window == root_) {
        return 0;
    }
    const auto it = windows_.find(window);
    return it == windows_.end() ? -1 : it->second.depth;
}

bool ExcludedWindows::mattersToExclusion(xcb_window_t window) const {
    const auto it = windows_.find(window);
    if (it == windows_.end()) {
        return false;
    }
    if (it->second.excluded) {
        return true;
    }
    for (const auto& [excluded, info] : windows_) {
        if (!info.excluded) {
            continue;
        }
        for (xcb_window_t parent = info.parent; parent != root_;) {
            if (parent == window) {
                return true;
            }
            const auto up = windows_.find(parent);
            if (up == windows_.end()) {
                break;
            }
            parent = up->second.parent;
        }
    }
    return false;
}

bool ExcludedWindows::handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        const int parentDepth = depthOf(created.parent);
        if (parentDepth < 0 || parentDepth >= trackedDepth) {
            return false;
        }
        return track({{created.window, created.parent, parentDepth + 1}});
    }
    case XCB_DESTROY_NOTIFY:
        return forget(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
    case XCB_REPARENT_NOTIFY: {
        const auto& moved = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        const auto it = windows_.find(moved.window);
        if (it != windows_.end() && it->second.parent == moved.parent) {
            // Both the old and the new parent report the move.
            return false;
        }
        // Forgotten and found again, with everything inside it: its depth,
        // and so what of it is tracked, may have changed.
        bool changed = forget(moved.window);
        const int parentDepth = depthOf(moved.parent);
        if (parentDepth >= 0 && parentDepth < trackedDepth) {
            changed = track({{moved.window, moved.parent, parentDepth + 1}}) || changed;
        }
        return changed;
    }
    case XCB_MAP_NOTIFY:
        return mattersToExclusion(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
    case XCB_UNMAP_NOTIFY:
        return mattersToExclusion(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
    case XCB_CONFIGURE_NOTIFY:
        return mattersToExclusion(reinterpret_cast<const xcb_configure_notify_event_t&>(event).window);
    case XCB_GRAVITY_NOTIFY:
        return mattersToExclusion(reinterpret_cast<const xcb_gravity_notify_event_t&>(event).window);
    case XCB_PROPERTY_NOTIFY: {
        const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        const auto it = windows_.find(changed.window);
        if (changed.atom != property_ || it == windows_.end() ||
            before(event.full_sequence, it->second.propertyKnownAt)) {
            return false;
        }
        const bool excluded = changed.state == XCB_PROPERTY_NEW_VALUE;
        if (excluded == it->second.excluded) {
            return false;
        }
        it->second.excluded = excluded;
        return true;
    }
    default:
        return false;
    }
}

ExcludedWindows::Query ExcludedWindows::ask() const {
    Query query;
    for (const auto& [window, info] : windows_) {
        if (info.excluded) {
            query.asked.push_back({xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                   xcb_get_geometry(connection_, window),
                                   xcb_get_window_attributes(connection_, window)});
        }
    }
    return query;
}

std::vector<PixelRect> ExcludedWindows::collect(const Query& query) const {
    std::vector<PixelRect> rects;
    for (const auto& asked : query.asked) {
        const auto origin = reply(xcb_translate_coordinates_reply(connection_, asked.origin, nullptr));
        const auto geometry = reply(xcb_get_geometry_reply(connection_, asked.geometry, nullptr));
        const auto attributes =
            reply(xcb_get_window_attributes_reply(connection_, asked.attributes, nullptr));
        // Viewable: mapped, and so is every window it lies in.
        if (!origin || !origin->same_screen || !geometry || !attributes ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const int border = geometry->border_width;
        rects.push_back({origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                         geometry->height + 2 * border});
    }
    return rects;
}

} // namespace halvorine::x11
