#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

namespace halvorine::ui {

// The main window's rules that do not need a view: its titles, which body
// the pairing card shows, and the rename field's limit. Texts come back in
// the user's language.
namespace hostview {

// The Mac's name shrinks to fit its line down to 85 % of its size; beyond
// that it is cut short.
double nameScale(double naturalWidth, double availableWidth);

// Start/Pause: the title follows `busy` first; the symbol follows `running`
// alone, also while busy.
QString startPauseTitle(bool busy, bool running);
QString startPauseSymbol(bool running);

// The status line laid out in `font` for a box `width` wide: its items
// (parts between " · ") go on a line as long as they fit, a new line
// starts with a whole item, and the spaces inside an item do not break
// ("View only: 0" never splits). Items that would take more than the two
// lines shown take two, balanced, in a box as wide as the wider of them
// when that is at most 30 % wider than `width`; beyond that the lines
// stay as they are, and the view cuts them.
struct StatusLayout {
    QString lines; // joined with "\n"
    double width;  // of the box
};
StatusLayout statusLayout(const QString& status, const QFont& font, double width);

enum class PairingBody { invitation, ready, paused };
// An invitation whose link could not be made counts as none.
PairingBody pairingBody(const QString& link, bool running);
bool pairingCanOpen(bool running, bool busy);
// The line under the open button: the controller's own message while it
// runs (the instruction when it has none), else what to do first.
QString pairingStatusLine(bool running, const QString& message);
// Whole seconds left, truncated toward zero and never below 0.
int countdownSeconds(const QDateTime& expiresAt, const QDateTime& now);
QString countdownText(const QDateTime& expiresAt, const QDateTime& now);

// The registry takes at most this many user-perceived characters.
inline constexpr int deviceNameLimit = 60;
// Save needs something besides blanks, and at most the limit as typed: the
// registry trims what it gets, but the field shows the untrimmed text.
bool renameAllowed(const QString& typed);
// Why Save is off for a name the user typed, shown under the field: too
// many characters (with how many it has), or nothing but blanks. Empty for a
// name that can be saved, and for an empty field, whose placeholder asks
// for a name.
QString renameNote(const QString& typed);

QString deviceRoleLine(bool isController);
// "1920 × 1080".
QString displayLabel(double width, double height);

} // namespace hostview

// The rules above for QML, as the singleton HostRules.
class HostRules : public QObject {
    Q_OBJECT
  public:
    enum PairingBody { Invitation, Ready, Paused };
    Q_ENUM(PairingBody)

    using QObject::QObject;

    Q_INVOKABLE double nameScale(double naturalWidth, double availableWidth) const;
    Q_INVOKABLE QString startPauseTitle(bool busy, bool running) const;
    Q_INVOKABLE QString startPauseSymbol(bool running) const;
    Q_INVOKABLE QString statusLines(const QString& status, const QFont& font, double width) const;
    Q_INVOKABLE double statusWidth(const QString& status, const QFont& font, double width) const;
    Q_INVOKABLE int pairingBody(const QString& link, bool running) const;
    Q_INVOKABLE bool pairingCanOpen(bool running, bool busy) const;
    Q_INVOKABLE QString pairingStatusLine(bool running, const QString& message) const;
    Q_INVOKABLE QString countdownText(const QDateTime& expiresAt, const QDateTime& now) const;
    Q_INVOKABLE bool renameAllowed(const QString& typed) const;
    Q_INVOKABLE QString renameNote(const QString& typed) const;
    Q_INVOKABLE QString deviceRoleLine(bool isController) const;
    Q_INVOKABLE QString displayLabel(double width, double height) const;
    // Puts `text` on the clipboard; true when the clipboard reads it back.
    Q_INVOKABLE bool copyToClipboard(const QString& text) const;
};

} // namespace halvorine::ui
