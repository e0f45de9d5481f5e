#include "halvorine/ui/host/host_view_rules.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/unicode.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>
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

StatusLayout statusLayout(const QString& status, const QFont& font, double width) {
    static const QString separator = QStringLiteral(" · ");
    const QFontMetricsF metrics(font);
    QStringList items = status.split(separator);
    for (QString& item : items) {
        item.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    }
    QStringList lines;
    QString line;
    for (const QString& item : items) {
        const QString longer = line.isEmpty() ? item : line + separator + item;
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = item;
        }
    }
    lines << line;
    if (lines.size() <= 2) {
        return {lines.join(QLatin1Char('\n')), width};
    }
    // More than the two lines the box shows: two lines, split where the
    // wider of them is narrowest, and the box as wide as that one, if that
    // is at most 30 % wider; otherwise the text is cut.
    StatusLayout best{lines.join(QLatin1Char('\n')), width};
    double narrowest = width * 1.3;
    for (qsizetype split = 1; split < items.size(); ++split) {
        const QString first = items.mid(0, split).join(separator);
        const QString second = items.mid(split).join(separator);
        const double widest = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        if (widest <= narrowest) {
            narrowest = widest;
            best = {first + QLatin1Char('\n') + second, std::max(width, std::ceil(widest))};
        }
    }
    return best;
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

QString renameNote(const QString& typed) {
    const std::string utf8 = typed.toStdString();
    const auto count = unicode::graphemeCount(utf8);
    if (count > deviceNameLimit) {
        return text(L("A name can have at most %ld characters; this one has %ld.", deviceNameLimit, count));
    }
    if (!utf8.empty() && unicode::trimmingWhitespace(utf8).empty()) {
        return text(L("A name needs more than blanks."));
    }
    return {};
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

QString HostRules::statusLines(const QString& status, const QFont& font, double width) const {
    return hostview::statusLayout(status, font, width).lines;
}

double HostRules::statusWidth(const QString& status, const QFont& font, double width) const {
    return hostview::statusLayout(status, font, width).width;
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

QString HostRules::renameNote(const QString& typed) const {
    return hostview::renameNote(typed);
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
