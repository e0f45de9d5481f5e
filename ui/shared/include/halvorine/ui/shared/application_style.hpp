#pragma once

namespace halvorine::ui {

// The look every window starts from, set once for the application, the
// gallery and every test runner alike, so that what a test or the gallery
// sees is what the user sees: the Basic controls style under our own looks,
// which draws its plain shapes from the window's palette, and so follows the
// theme; and in Korean one font family for Hangul and Latin alike. Call
// once the application object exists, before the first QML engine loads a
// control.
void useApplicationStyle();

} // namespace halvorine::ui
