#include "halvorine/ui/host/host_view_rules.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/unicode.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace halvorine::ui {

namespace hostview {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

double nameScale(double naturalWidth, double availableWidth) {
    constexpr double smallest = 0.85;
    if (naturalWidth <= availableWidth || naturalWidth <= 0) {
        return 1.0;
    }
    return std::max(smallest, availableWidth / naturalWidth);
}

QString startPauseTitle(bool busy, bool running) {
    if (busy) {
        return text(L("Preparing…"));
    }
    return text(running ? L("Pause Connections") : L("Start Connections"));
}

QString startPauseSymbol(bool running) {
    return running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

PairingBody pairingBody(const QString& link, bool running) {
    if (!link.isEmpty()) {
        return PairingBody::invitation;
    }
    return running ? PairingBody::ready : PairingBody::paused;
}

bool pairingCanOpen(bool running, bool busy) {
    return running && !busy;
}

QString pairingStatusLine(bool running, const QString& message) {
    if (!running) {
        return text(L("Select Start Connections first."));
    }
    return message.isEmpty() ? text(L("Tap Pair a Mac on your iPhone to scan the QR code.")) : message;
}

int countdownSeconds(const QDateTime& expiresAt, const QDateTime& now) {
    // Integer division truncates toward zero, as the count does.
    return int(std::max<qint64>(0, now.msecsTo(expiresAt) / 1000));
}

QString countdownText(const QDateTime& expiresAt, const QDateTime& now) {
    return text(L("Expires in %ld s", countdownSeconds(expiresAt, now)));
}

bool renameAllowed(const QString& typed) {
    const std::string utf8 = typed.toStdString();
    return !unicode::trimmingWhitespace(utf8).empty() && unicode::graphemeCount(utf8) <= deviceNameLimit;
}

QString deviceRoleLine(bool isController) {
    return text(isController ? L("Control device · View & control") : L("View-only device · View only"));
}

QString displayLabel(double width, double height) {
    return QStringLiteral("%1 × %2").arg(qint64(std::trunc(width))).arg(qint64(std::trunc(height)));
}

} // namespace hostview

double HostRules::nameScale(double naturalWidth, double availableWidth) const {
    return hostview::nameScale(naturalWidth, availableWidth);
}

QString HostRules::startPauseTitle(bool busy, bool running) const {
    return hostview::startPauseTitle(busy, running);
}

QString HostRules::startPauseSymbol(bool running) const {
    return hostview::startPauseSymbol(running);
}

int HostRules::pairingBody(const QString& link, bool running) const {
    switch (hostview::pairingBody(link, running)) {
    case hostview::PairingBody::invitation:
        return Invitation;
    case hostview::PairingBody::ready:
        return Ready;
    case hostview::PairingBody::paused:
        break;
    }
    return Paused;
}

bool HostRules::pairingCanOpen(bool running, bool busy) const {
    return hostview::pairingCanOpen(running, busy);
}

QString HostRules::pairingStatusLine(bool running, const QString& message) const {
    return hostview::pairingStatusLine(running, message);
}

QString HostRules::countdownText(const QDateTime& expiresAt, const QDateTime& now) const {
    return hostview::countdownText(expiresAt, now);
}

bool HostRules::renameAllowed(const QString& typed) const {
    return hostview::renameAllowed(typed);
}

QString HostRules::deviceRoleLine(bool isController) const {
    return hostview::deviceRoleLine(isController);
}

QString HostRules::displayLabel(double width, double height) const {
    return hostview::displayLabel(width, height);
}

bool HostRules::copyToClipboard(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace halvorine::ui
