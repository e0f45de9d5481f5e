#include "halvorine/ui/host/host_menu_presenter.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/host/host_controller.hpp"

namespace halvorine::ui {

namespace {

using Kind = HostMenuEntry::Kind;

QString tr(std::string_view key) {
    return QString::fromStdString(L(key));
}

HostMenuEntry entry(Kind kind, QString text, QString symbol = {}, bool enabled = true) {
    HostMenuEntry made;
    made.kind = kind;
    made.text = std::move(text);
    made.symbol = std::move(symbol);
    made.enabled = enabled;
    return made;
}

HostMenuEntry separator() {
    return entry(Kind::separator, {});
}

// Information lines are drawn disabled: they are not actions.
HostMenuEntry line(QString text, QString symbol = {}) {
    return entry(Kind::line, std::move(text), std::move(symbol), false);
}

HostMenuEntry action(const char* command, QString text, const char* symbol, bool enabled = true) {
    HostMenuEntry made = entry(Kind::action, std::move(text), QString::fromLatin1(symbol), enabled);
    made.command = QString::fromLatin1(command);
    return made;
}

HostMenuEntry option(const char* value, QString text, const QString& current) {
    HostMenuEntry made = entry(Kind::action, std::move(text));
    made.command = QString::fromLatin1(value);
    made.checked = made.command == current;
    return made;
}

HostMenuEntry choice(const char* command, QString text, bool enabled, std::vector<HostMenuEntry> options) {
    HostMenuEntry made = entry(Kind::choice, std::move(text), {}, enabled);
    made.command = QString::fromLatin1(command);
    made.options = std::move(options);
    return made;
}

// The paired devices that are connected now, in pairing order; identifiers
// that the registration does not hold give no row.
void connectedDevices(const HostController& host, std::vector<HostMenuEntry>& menu) {
    menu.push_back(entry(Kind::heading, tr("Connected iPhones"), {}, false));
    bool any = false;
    for (const QVariant& item : host.devices()) {
        const QVariantMap device = item.toMap();
        if (!device.value(QStringLiteral("connected")).toBool()) {
            continue;
        }
        any = true;
        const bool control = device.value(QStringLiteral("isController")).toBool();
        menu.push_back(
            line(device.value(QStringLiteral("name")).toString() + QStringLiteral(" · ") +
                     (control ? tr("Control device · View & control") : tr("View-only device · View only")),
                 control ? QStringLiteral("keyboard") : QStringLiteral("eye")));
    }
    if (!any) {
        menu.push_back(line(tr("No iPhone Connected")));
    }
}

// The state line: while an operation is under way the controller's status
// may still tell the state before it ("Ready to Connect"), so the line says
// what is happening, and the action below it names what it will do.
QString statusLine(const HostController& host) {
    return host.busy() ? tr("Preparing…") : host.status();
}

} // namespace

std::vector<HostMenuEntry> hostMenuEntries(const HostController& host) {
    std::vector<HostMenuEntry> menu;
    // The product's name is not looked up.
    menu.push_back(line(QStringLiteral("Halvorine")));
    menu.push_back(line(statusLine(host)));
    if (host.hasError()) {
        menu.push_back(action("review", tr("Review Connection Settings…"), "exclamationmark.circle"));
    }
    menu.push_back(separator());
    connectedDevices(host, menu);
    menu.push_back(separator());
    // Disabled while busy; the line above says why.
    const QString startPause = host.running() ? tr("Pause Connections") : tr("Start Connections");
    menu.push_back(
        action("startPause", startPause, host.running() ? "pause.circle" : "play.circle", !host.busy()));
    menu.push_back(action("pair", tr("Pair an iPhone…"), "qrcode", host.running() && !host.busy()));
    menu.push_back(separator());
    menu.push_back(choice("videoQuality", tr("Video Quality"), !host.busy() && !host.videoQualityChanging(),
                          {option("sharp", QStringLiteral("4K"), host.videoQuality()),
                           option("balanced", QStringLiteral("FHD"), host.videoQuality())}));
    // Never disabled: keeping awake is no operation that could overlap.
    menu.push_back(choice("powerPolicy", tr("Keep Computer Awake"), true,
                          {option("off", tr("Off"), host.powerPolicy()),
                           option("whileConnected", tr("While Connected"), host.powerPolicy()),
                           option("whileAvailable", tr("While Available"), host.powerPolicy())}));
    menu.push_back(separator());
    menu.push_back(action("open", tr("Open Halvorine"), "macwindow"));
    menu.push_back(action("settings", tr("Settings…"), "gearshape"));
    menu.push_back(action("guide", tr("Guide"), "questionmark.circle"));
    menu.push_back(separator());
    menu.push_back(action("quit", tr("Quit Halvorine"), ""));
    return menu;
}

QString hostMenuToolTip(const HostController& host) {
    return QString::fromStdString(L("Halvorine: %@", statusLine(host).toStdString()));
}

} // namespace halvorine::ui
