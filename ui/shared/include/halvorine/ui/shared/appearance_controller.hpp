#pragma once

#include "halvorine/ui/shared/ui_settings.hpp"
#include "halvorine/ui/shared/vemo_theme.hpp"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QTimer>
#include <chrono>
#include <functional>

namespace halvorine::ui {

// Decides the one scheme that every window shows, from the stored choice
// "vemoAppearance" and the time of day, and writes it into the palette.
//
// It looks at the clock again every minute, when a window comes on screen
// or to the front (VemoWindow calls `refresh`), when the choice changes and
// when the application becomes active, so that "automatic" turns dark at
// 19:00 and light at 07:00 within a minute. The palette is its output: a
// test that wants the dark scheme stores "dark" under "vemoAppearance"
// rather than writing VemoTheme.dark, which the next refresh would undo.
class AppearanceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool graphiteNow READ graphiteNow NOTIFY graphiteNowChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

  public:
    static constexpr const char* settingKey = "vemoAppearance";
    static constexpr std::chrono::milliseconds tickInterval{60'000};

    // Where the time of day comes from: the instant and the zone it is read
    // in, both asked for at every refresh.
    struct Clock {
        std::function<QDateTime()> now;
        std::function<QTimeZone()> zone;
    };
    static Clock systemClock();

    AppearanceController(UiSettings& settings, VemoTheme& theme, QObject* parent = nullptr);

    // Whether the stored choice asks for the dark scheme: "dark" always,
    // "automatic" (also when nothing or no text is stored) in the dark half
    // of the day, and "light" or any other text never.
    static bool isDark(const QVariant& stored, bool graphiteNow);

    // Replaces the clock and refreshes from it.
    void setClock(Clock clock);
    // Tests tick faster than once a minute.
    void setTickInterval(std::chrono::milliseconds interval);

    bool graphiteNow() const { return graphiteNow_; }
    bool dark() const { return theme_.dark(); }

    // Reads the clock and the choice again; writes only what changed.
    Q_INVOKABLE void refresh();

  Q_SIGNALS:
    void graphiteNowChanged();
    void darkChanged();

  private:
    UiSettings& settings_;
    VemoTheme& theme_;
    Clock clock_ = systemClock();
    bool graphiteNow_ = false;
    QTimer tick_;
};

} // namespace halvorine::ui
