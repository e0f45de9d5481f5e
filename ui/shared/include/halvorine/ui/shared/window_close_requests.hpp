#pragma once

namespace halvorine::ui {

// The window manager's close button on a window that an open sheet keeps
// modal does what it does on any window. Qt drops such a request (a window
// under a modal one takes no close from outside), so closing the main
// window with its settings up did nothing, and without a tray icon the
// close button is the only way out. Here the request becomes the window's
// own close(): its `closing` runs, which takes its sheets down first
// (VemoSheet), and then whatever closing that window means. On X11 only;
// elsewhere it does nothing. Once is enough, later calls do nothing.
void installBlockedCloseRequests();

} // namespace halvorine::ui
