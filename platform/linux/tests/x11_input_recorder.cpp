#include "x11_input_recorder.hpp"

#include "xlib_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <iomanip>
#include <sstream>

namespace halvorine {
namespace {

std::string utf8(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The text of a keysym: Latin-1 keysyms are their own code points, Unicode
// keysyms carry theirs; the few other keysyms the tests type (Hangul and
// the like come as Unicode keysyms) type nothing here.
std::string textOf(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return utf8(static_cast<std::uint32_t>(keysym));
    }
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        return utf8(static_cast<std::uint32_t>(keysym - 0x01000000));
    }
    return {};
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 8 * (3 - i) : 8 * i;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v, bool bigEndian) {
    out.push_back(static_cast<std::uint8_t>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<std::uint8_t>(bigEndian ? v : v >> 8));
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + (4 - text.size() % 4) % 4, 0);
}

} // namespace

std::string describe(const SeenInput& input) {
    std::ostringstream out;
    switch (input.kind) {
    case SeenInput::Kind::keyPress:
        out << "press " << input.keysym;
        break;
    case SeenInput::Kind::keyRelease:
        out << "release " << input.keysym;
        break;
    case SeenInput::Kind::buttonPress:
        out << "button " << input.detail << " press at " << input.x << "," << input.y;
        break;
    case SeenInput::Kind::buttonRelease:
        out << "button " << input.detail << " release at " << input.x << "," << input.y;
        break;
    case SeenInput::Kind::motion:
        out << "motion " << input.x << "," << input.y;
        break;
    }
    const char* names[] = {"shift", "lock",    "control", "mod1",    "mod2",    "mod3",   "mod4",
                           "mod5",  "button1", "button2", "button3", "button4", "button5"};
    const char* separator = " [";
    for (unsigned bit = 0; bit < 13; ++bit) {
        if (input.state & (1u << bit)) {
            out << separator << names[bit];
            separator = " ";
        }
    }
    if ((input.state & 0x1fffu) != 0) {
        out << "]";
    }
    return out.str();
}

std::vector<std::string> describe(const std::vector<SeenInput>& inputs) {
    std::vector<std::string> lines;
    for (const SeenInput& input : inputs) {
        lines.push_back(describe(input));
    }
    return lines;
}

struct InputRecorder::State {
    x11::DisplayHandle display;
    Window window = 0;
};

InputRecorder::InputRecorder(const std::string& display) : state_(std::make_unique<State>()) {
    state_->display = x11::open(display);
    Display* d = state_->display.get();
    if (!d) {
        return;
    }
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    state_->window =
        XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                      static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent, InputOnly,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(d, state_->window);
    // The focus can only go to a window that is on screen.
    XEvent event;
    do {
        XNextEvent(d, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(d, state_->window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    take();
}

InputRecorder::~InputRecorder() = default;

bool InputRecorder::ready() const {
    return state_->display && state_->window != 0;
}

std::vector<SeenInput> InputRecorder::take() {
    std::vector<SeenInput> seen;
    Display* d = state_->display.get();
    if (!d) {
        return seen;
    }
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        SeenInput input;
        switch (event.type) {
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        case KeyPress:
        case KeyRelease: {
            input.kind = event.type == KeyPress ? SeenInput::Kind::keyPress : SeenInput::Kind::keyRelease;
            input.detail = event.xkey.keycode;
            KeySym keysym = NoSymbol;
            char buffer[32];
            XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
            // Xlib names Unicode keysyms in memory it never frees: we name
            // them the same way ourselves.
            const bool unicodeKeysym = (keysym & 0xff000000) == 0x01000000;
            const char* name = keysym == NoSymbol || unicodeKeysym ? nullptr : XKeysymToString(keysym);
            std::ostringstream named;
            if (name) {
                named << name;
            } else if (unicodeKeysym) {
                named << "U" << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
                      << (keysym & 0xffffff);
            } else {
                named << "0x" << std::hex << keysym;
            }
            input.keysym = named.str();
            input.text = textOf(keysym);
            input.x = event.xkey.x_root;
            input.y = event.xkey.y_root;
            input.state = event.xkey.state;
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            input.kind =
                event.type == ButtonPress ? SeenInput::Kind::buttonPress : SeenInput::Kind::buttonRelease;
            input.detail = event.xbutton.button;
            input.x = event.xbutton.x_root;
            input.y = event.xbutton.y_root;
            input.state = event.xbutton.state;
            break;
        case MotionNotify:
            input.kind = SeenInput::Kind::motion;
            input.x = event.xmotion.x_root;
            input.y = event.xmotion.y_root;
            input.state = event.xmotion.state;
            break;
        default:
            continue;
        }
        seen.push_back(input);
    }
    return seen;
}

std::string InputRecorder::typed() {
    std::string text;
    for (const SeenInput& input : take()) {
        if (input.kind == SeenInput::Kind::keyPress) {
            text += input.text;
        }
    }
    return text;
}

InputRecorder::Pointer InputRecorder::pointer() {
    Display* d = state_->display.get();
    Window root = 0;
    Window child = 0;
    Pointer p;
    int x = 0;
    int y = 0;
    if (d) {
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &p.x, &p.y, &x, &y, &p.state);
    }
    return p;
}

std::vector<unsigned> InputRecorder::keysDown() {
    std::vector<unsigned> down;
    Display* d = state_->display.get();
    if (!d) {
        return down;
    }
    char keys[32];
    XQueryKeymap(d, keys);
    for (unsigned code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8))) {
            down.push_back(code);
        }
    }
    return down;
}

std::vector<std::uint32_t> InputRecorder::keyboardMapping() {
    Display* d = state_->display.get();
    if (!d) {
        return {};
    }
    int min = 0;
    int max = 0;
    XDisplayKeycodes(d, &min, &max);
    int perKey = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &perKey);
    std::vector<std::uint32_t> mapping(syms, syms + static_cast<std::size_t>((max - min + 1) * perKey));
    XFree(syms);
    return mapping;
}

std::vector<unsigned> InputRecorder::emptyKeyCodes() {
    Display* d = state_->display.get();
    std::vector<unsigned> empty;
    if (!d) {
        return empty;
    }
    int min = 0;
    int max = 0;
    XDisplayKeycodes(d, &min, &max);
    int perKey = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &perKey);
    for (int code = min; code <= max; ++code) {
        const KeySym* key = syms + (code - min) * perKey;
        if (std::all_of(key, key + perKey, [](KeySym s) { return s == NoSymbol; })) {
            empty.push_back(static_cast<unsigned>(code));
        }
    }
    XFree(syms);
    return empty;
}

struct SettingsManager::State {
    x11::DisplayHandle display;
    bool owner = false;
};

SettingsManager::SettingsManager(const std::string& display, const std::vector<std::uint8_t>& property)
    : state_(std::make_unique<State>()) {
    state_->display = x11::open(display);
    Display* d = state_->display.get();
    if (!d) {
        return;
    }
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d, window, settings, settings, 8, PropModeReplace, property.data(),
                    static_cast<int>(property.size()));
    const Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
    XSetSelectionOwner(d, selection, window, CurrentTime);
    state_->owner = XGetSelectionOwner(d, selection) == window;
    XSync(d, False);
}

SettingsManager::~SettingsManager() = default;

bool SettingsManager::ready() const {
    return state_->owner;
}

std::vector<std::uint8_t> xsettingsProperty(const std::vector<std::pair<std::string, std::int32_t>>& integers,
                                            bool bigEndian) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(bigEndian ? 1 : 0), 0, 0, 0};
    put32(out, 7, bigEndian); // serial
    put32(out, static_cast<std::uint32_t>(integers.size() + 2), bigEndian);
    // A string setting.
    const std::string themeName = "Net/ThemeName";
    const std::string theme = "Adwaita-dark";
    out.insert(out.end(), {1, 0});
    put16(out, static_cast<std::uint16_t>(themeName.size()), bigEndian);
    putText(out, themeName);
    put32(out, 3, bigEndian);
    put32(out, static_cast<std::uint32_t>(theme.size()), bigEndian);
    putText(out, theme);
    // A colour setting.
    const std::string colorName = "Gtk/Color";
    out.insert(out.end(), {2, 0});
    put16(out, static_cast<std::uint16_t>(colorName.size()), bigEndian);
    putText(out, colorName);
    put32(out, 1, bigEndian);
    for (std::uint16_t channel : {0xffff, 0x8000, 0, 0xffff}) {
        put16(out, channel, bigEndian);
    }
    for (const auto& [name, value] : integers) {
        out.insert(out.end(), {0, 0});
        put16(out, static_cast<std::uint16_t>(name.size()), bigEndian);
        putText(out, name);
        put32(out, 2, bigEndian);
        put32(out, static_cast<std::uint32_t>(value), bigEndian);
    }
    return out;
}

} // namespace halvorine
