#include "halvorine/ui/shared/vemo_help_catalogue.hpp"

#include "halvorine/core/base/localization.hpp"

namespace halvorine::ui {

QString lookUpText(std::string_view key) {
    return QString::fromStdString(L(key));
}

std::string remoteAddressDetailKey() {
    return "On the iPhone connection screen, open More (…) beside the saved computer → Connection Address. "
           "Save the computer’s Tailscale 100.x.x.x address or full " +
           std::string(vpnDnsSuffix) +
           " name in the Tailscale field, then tap the computer to connect. Local discovery is tried first.";
}

QList<VemoHelpTopic> connectionHelpTopics(const TextLookup& text) {
    return {
        {.id = QStringLiteral("install"),
         .icon = QStringLiteral("shippingbox"),
         .title = text("Install Halvorine"),
         .subtitle = text("The app, and the microphone package it offers"),
         .steps =
             {
                 {.icon = QStringLiteral("shippingbox"),
                  .title = text("Install the Microphone Package"),
                  .detail =
                      text("In Halvorine, open Computer Settings → Microphone and select Install…: Halvorine "
                           "opens Halvorine-Microphone.deb with your software installer. Approve it with "
                           "your administrator password. The app itself is installed as its own package.")},
                 {.icon = QStringLiteral("apps.iphone"),
                  .title = text("Open from the Application Menu"),
                  .detail =
                      text("After installation, open Halvorine from your desktop’s application menu. Keep "
                           "both apps up to date. The iPhone app is installed separately; the packages "
                           "for this computer do not install it.")},
             },
         .note = text("An X11 session asks no permission for the screen or input; the first-run steps check "
                      "that this computer’s display allows both. Installation alone does not turn on the "
                      "iPhone microphone.")},
        {.id = QStringLiteral("permissions"),
         .icon = QStringLiteral("checkmark.shield"),
         .title = text("Prepare This Computer"),
         .subtitle = text("Check screen sharing, then keyboard and trackpad control"),
         .steps =
             {
                 {.icon = QStringLiteral("display"),
                  .title = text("Check Screen Sharing"),
                  .detail =
                      text("In Halvorine’s Screen step, select Set Up Permissions. An X11 session needs "
                           "no permission to share the screen: the step checks that the display offers "
                           "the MIT-SHM extension. In a Wayland session, log out and choose an X11 (Xorg) "
                           "session. Then select Continue.")},
                 {.icon = QStringLiteral("cursorarrow"),
                  .title = text("Check Input Control"),
                  .detail =
                      text("In the Input step, select Set Up Permissions. An X11 session needs no "
                           "permission for keyboard and pointer input: the step checks that the display "
                           "offers the XTEST extension. Then select Continue.")},
                 {.icon = QStringLiteral("checkmark.circle"),
                  .title = text("Finish Preferences and Connection"),
                  .detail =
                      text("Choose your appearance and sleep preference, then continue. When this computer "
                           "shows Ready to Connect, open a pairing QR. You can also pair later.")},
             },
         .note = text("If a step still shows Not Available, its note names the X extension the display lacks "
                      "and the session to choose. You can revisit the steps through Computer Settings → "
                      "Permissions → Show Setup Again.")},
        {.id = QStringLiteral("first"),
         .icon = QStringLiteral("qrcode.viewfinder"),
         .title = text("Connect for the First Time"),
         .subtitle = text("Pair by QR on the same network"),
         .steps =
             {
                 {.icon = QStringLiteral("wifi"),
                  .title = text("Join the Same Network"),
                  .detail = text("Connect this computer and your iPhone to the same router or local network. "
                                 "The computer can use Ethernet. A supported iPhone hotspot can also provide "
                                 "a local connection.")},
                 {.icon = QStringLiteral("desktopcomputer"),
                  .title = text("Open a QR Code on This Computer"),
                  .detail = text("The Connection step shows a QR automatically on first setup. If no QR is "
                                 "shown, select Open Pairing QR or Open New QR Code. Keep it open; it "
                                 "expires after two minutes.")},
                 {.icon = QStringLiteral("iphone"),
                  .title = text("Pair from Your iPhone"),
                  .detail = text("On the iPhone connection screen, choose Pair a Mac (or Pair Another Mac). "
                                 "Allow Camera and Local Network access, scan the QR, check this computer’s "
                                 "name, then tap Pair & Connect. Next time, tap the saved computer.")},
             },
         .note = text("Cannot scan? Open Use a Pairing Link on your iPhone, paste the link from Copy Link "
                      "beside the QR code on this computer, then select Check Link → Pair & Connect. Open a "
                      "new QR if it has expired.")},
        {.id = QStringLiteral("display"),
         .icon = QStringLiteral("display"),
         .title = text("Use an External Display"),
         .subtitle = text("View on a display, control from your iPhone"),
         .steps =
             {
                 {.icon = QStringLiteral("cable.connector"),
                  .title = text("Connect a Display to Your iPhone"),
                  .detail = text("Use an iPhone, adapter or cable that supports video output, and glasses or "
                                 "a monitor that accepts video input. Supply display power if needed. The "
                                 "computer’s screen appears after Halvorine connects.")},
                 {.icon = QStringLiteral("keyboard"),
                  .title = text("Connect to This Computer"),
                  .detail = text("Tap the saved computer. View it on the external display and control it "
                                 "with the iPhone keyboard and trackpad.")},
                 {.icon = QStringLiteral("display"),
                  .title = text("Choose FHD if Motion Stutters"),
                  .detail = text(
                      "On iPhone, open Vemo Settings → Video Quality and select FHD. For view-only devices, "
                      "tap the screen → More (…) → Viewing Settings. Each iPhone has its own quality; "
                      "view-only devices start in FHD. Update both apps to use these controls.")},
             },
         .note = text("If the display stays blank, check power and the video cable first. Use Preview Mac "
                      "screen on the iPhone to check the stream. A charging-only cable or a display without "
                      "video input will not work.")},
        {.id = QStringLiteral("audio"),
         .icon = QStringLiteral("speaker.wave.2"),
         .title = text("Listen to Computer Audio"),
         .subtitle = text("Choose where this iPhone plays sound"),
         .steps =
             {
                 {.icon = QStringLiteral("speaker.wave.2"),
                  .title = text("Enable Audio on Your iPhone"),
                  .detail = text("Open Vemo Settings → Audio and turn on Mac Audio, or use the speaker "
                                 "button. This iPhone’s Volume changes Halvorine playback only; also check "
                                 "the iPhone or headphones volume.")},
                 {.icon = QStringLiteral("headphones"),
                  .title = text("Choose Your Output"),
                  .detail = text("Use Choose Audio Output next to Output to select your AirPods or "
                                 "headphones. If the device is not listed, connect it in iPhone Settings "
                                 "first. Pairing headphones does not always select them as the output.")},
             },
         .note = text("If headphones disconnect or sound pauses, select the intended output and tap Resume "
                      "Audio. Halvorine does not automatically mute this computer’s speakers. A view-only "
                      "iPhone has the same controls in Viewing Settings.")},
        {.id = QStringLiteral("microphone"),
         .icon = QStringLiteral("mic"),
         .title = text("Use the iPhone Microphone"),
         .subtitle = text("Send your voice to Zoom or Discord on this computer"),
         .steps =
             {
                 {.icon = QStringLiteral("iphone"),
                  .title = text("Enable the Microphone on Your iPhone"),
                  .detail = text("On the connected control iPhone, open Vemo Settings → Microphone and turn "
                                 "on Use iPhone as Mac Microphone. Allow microphone access when asked. A "
                                 "view-only iPhone cannot send microphone audio.")},
                 {.icon = QStringLiteral("mic"),
                  .title = text("Choose Halvorine Microphone"),
                  .detail = text("On this computer, select Halvorine Microphone in Zoom’s microphone menu or "
                                 "Discord → Voice & Video → Input Device. Speak and check the input level in "
                                 "that app or in your desktop’s sound settings under Input.")},
             },
         .note = text(
             "If the microphone is missing, check Computer Settings → Microphone in Halvorine and select "
             "Install… to open its package. Turn the iPhone microphone on again after reconnecting or an "
             "interruption. It uses the phone’s built-in microphone; headphones help reduce feedback.")},
        {.id = QStringLiteral("phones"),
         .icon = QStringLiteral("iphone"),
         .title = text("Use Another iPhone"),
         .subtitle = text("Control from one device, view from another"),
         .steps =
             {
                 {.icon = QStringLiteral("qrcode"),
                  .title = text("Pair the Other iPhone"),
                  .detail = text("Open a new QR code on this computer, then scan it in Pair a Mac on the "
                                 "other iPhone.")},
                 {.icon = QStringLiteral("hand.tap"),
                  .title = text("Choose the Control Device"),
                  .detail = text("The first paired iPhone controls this computer. Other iPhones are "
                                 "view-only. To change the control device, open Paired iPhones in Halvorine "
                                 "on this computer, then choose More (…) → Set as Control Device.")},
             },
         .note = text("Connect up to two iPhones at once: one control device and one view-only device. To "
                      "use a different view-only iPhone, disconnect the current one first.")},
        {.id = QStringLiteral("wake"),
         .icon = QStringLiteral("power"),
         .title = text("Connect to a Sleeping Computer"),
         .subtitle = text("Tap the computer to try waking it"),
         .steps =
             {
                 {.icon = QStringLiteral("gearshape"),
                  .title = text("Enable Network Wake on This Computer"),
                  .detail = text("Turn on Wake-on-LAN for the network card, in the computer’s firmware (BIOS "
                                 "or UEFI) settings and in the card’s own settings, for example with your "
                                 "network settings or ethtool. Wake usually works over Ethernet only.")},
                 {.icon = QStringLiteral("checkmark.circle"),
                  .title = text("Connect Once While This Computer Is Awake"),
                  .detail = text("Open Halvorine and connect from your iPhone. Wake information is saved "
                                 "automatically.")},
                 {.icon = QStringLiteral("hand.tap"),
                  .title = text("Tap the Computer When It Is Asleep"),
                  .detail = text("Tap its name on the same network. Halvorine sends a wake request and tries "
                                 "to connect for up to 20 seconds.")},
             },
         .note = text("Requires support from this computer and your network. Wake may not work with the lid "
                      "closed or the power off. Waking over the internet is not supported yet.")},
        {.id = QStringLiteral("remote"),
         .icon = QStringLiteral("network"),
         .title = text("Connect Remotely"),
         .subtitle = text("Connect to this computer using Tailscale"),
         .steps =
             {
                 {.icon = QStringLiteral("qrcode"),
                  .title = text("Pair Nearby First"),
                  .detail = text("Pair this computer by QR while both devices are on the same network.")},
                 {.icon = QStringLiteral("network"),
                  .title = text("Connect Both Devices to Tailscale"),
                  .detail = text("Install Tailscale separately on this computer and your iPhone. Sign in to "
                                 "the same Tailscale network and turn the connection on in both apps. "
                                 "Halvorine does not turn the VPN on for you.")},
                 {.icon = QStringLiteral("link"),
                  .title = text("Save This Computer’s Tailscale Address"),
                  .detail = text(remoteAddressDetailKey())},
             },
         .note =
             text("Leave Halvorine running and this computer awake. Before leaving, choose Computer Settings "
                  "→ Keep Computer Awake → While Available if needed. Remote access needs Tailscale on both "
                  "devices; switching networks can disconnect Halvorine, so tap the saved computer again.")},
        {.id = QStringLiteral("trouble"),
         .icon = QStringLiteral("questionmark.circle"),
         .title = text("If You Cannot Connect"),
         .subtitle = text("Check readiness, permissions, then pairing"),
         .steps =
             {
                 {.icon = QStringLiteral("desktopcomputer"),
                  .title = text("Is This Computer Ready to Connect?"),
                  .detail = text("Open Halvorine and check for Ready to Connect. If Start Connections is "
                                 "shown, select it.")},
                 {.icon = QStringLiteral("wifi"),
                  .title = text("Check the Network and Permissions"),
                  .detail = text(
                      "Guest Wi-Fi can block devices from reaching each other. If Local Network access was "
                      "denied, allow Halvorine in iPhone Settings → Privacy & Security → Local Network, and "
                      "let the iPhone through this computer’s firewall if one is on. Reopen Halvorine and "
                      "retry.")},
                 {.icon = QStringLiteral("qrcode.viewfinder"),
                  .title = text("Pair Again with a New QR Code"),
                  .detail = text("If the QR code has expired, open a new one on this computer. If you "
                                 "removed the pairing from your iPhone, also confirm Allow Pairing Again on "
                                 "this computer after scanning.")},
             },
         .note = text("Paired computers appear as saved cards, not under Nearby Macs. Keep Halvorine in the "
                      "foreground on iPhone; locking it or switching to another app ends the connection. "
                      "With a tray icon, closing the window on this computer keeps Halvorine running and "
                      "Quit Halvorine ends it; without one, closing the window quits.")},
    };
}

QList<VemoHelpTopic> chosenTopics(const QList<VemoHelpTopic>& catalogue,
                                  const std::optional<QSet<QString>>& ids) {
    QList<VemoHelpTopic> chosen;
    for (const VemoHelpTopic& topic : catalogue) {
        if (!ids || ids->contains(topic.id)) {
            chosen.append(topic);
        }
    }
    return chosen;
}

QStringList connectionInitiallyExpanded(bool expandFirst) {
    return expandFirst ? QStringList{QStringLiteral("install")} : QStringList{};
}

QList<VemoHelpTopic> keyboardHelpTopics(const TextLookup& text) {
    return {
        {.id = QStringLiteral("keyboard"),
         .icon = QStringLiteral("keyboard"),
         .title = text("Use the Keyboard"),
         .subtitle = text("Language switching and shortcuts"),
         .steps =
             {
                 {.icon = QStringLiteral("globe"),
                  .title = text("Switch Korean and English"),
                  .detail = text("Tap 한/A to the left of A to switch input languages. Key labels follow "
                                 "this computer’s keyboard layout.")},
                 {.icon = QStringLiteral("command"),
                  .title = text("Use Modifier Keys"),
                  .detail = text("Hold Shift, Control, Option, or Command while pressing another key. You "
                                 "can also tap the modifier first, then press the next key.")},
                 {.icon = QStringLiteral("arrow.left"),
                  .title = text("Hold to Repeat"),
                  .detail = text("Hold an arrow key, Delete, or Space to repeat. Release to stop.")},
             },
         .note = text("한/A presses Control–Space on this computer: set your input method to switch "
                      "languages with it. Use Shift for uppercase letters.")},
        {.id = QStringLiteral("trackpad"),
         .icon = QStringLiteral("rectangle.and.hand.point.up.left"),
         .title = text("Use the Trackpad"),
         .subtitle = text("Move, click, and scroll"),
         .steps =
             {
                 {.icon = QStringLiteral("hand.tap"),
                  .title = text("Expand the Trackpad"),
                  .detail = text(
                      "Tap the bar below the keyboard. Tap outside the pad or the keyboard button on the "
                      "left to close it. The opening or closing touch does not send input to the computer.")},
                 {.icon = QStringLiteral("cursorarrow"),
                  .title = text("Move and Click"),
                  .detail = text("Swipe with one finger to move the pointer. Tap with one finger to click, "
                                 "or with two fingers to right-click.")},
                 {.icon = QStringLiteral("command"),
                  .title = text("Use Command and Shift"),
                  .detail = text("Tap Command or Shift beside the expanded trackpad for the next click, or "
                                 "hold while clicking or dragging. You can combine both keys.")},
                 {.icon = QStringLiteral("hand.tap"),
                  .title = text("Double-Click"),
                  .detail = text("Tap twice quickly with one finger while keeping the pointer on the target. "
                                 "To drag, hold one finger, then move it; lift to drop.")},
                 {.icon = QStringLiteral("hand.draw"),
                  .title = text("Scroll with Two Fingers"),
                  .detail = text("Swipe with two fingers. A quick swipe continues scrolling after release; "
                                 "touch the pad again to stop.")},
             },
         .note = std::nullopt},
        {.id = QStringLiteral("function"),
         .icon = QStringLiteral("keyboard"),
         .title = text("Use Computer Function Keys"),
         .subtitle = text("Switch the top row with fn"),
         .steps =
             {
                 {.icon = QStringLiteral("keyboard"),
                  .title = text("Tap fn"),
                  .detail = text("Tap fn at the bottom left to switch F1–F12 to the computer’s controls, "
                                 "such as brightness and volume. Tap again to return to F1–F12.")},
                 {.icon = QStringLiteral("speaker.wave.2"),
                  .title = text("Adjust Computer Volume"),
                  .detail = text("The top-row volume keys control this computer. To change audio playback on "
                                 "this iPhone, use This iPhone’s Volume in Audio settings.")},
             },
         .note = text("Brightness works where this computer can dim its display. Mission Control, Spotlight, "
                      "Dictation and Focus do nothing on this computer. If fn is unavailable, update "
                      "Halvorine on this computer.")},
    };
}

} // namespace halvorine::ui
