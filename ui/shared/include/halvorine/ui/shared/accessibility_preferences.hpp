#pragma once

#include <QObject>

namespace halvorine::ui {

// The user's accessibility wishes that the shared looks follow: less motion
// (no sliding or fading, changes happen at once) and more contrast. The
// toolkit offers no way to read them from the desktop, so both start false
// and whoever can find them out (the application, a test) sets them here.
// In QML: the singleton Accessibility.
class AccessibilityPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY
                   increasedContrastChanged)

  public:
    using QObject::QObject;

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    bool increasedContrast() const { return increasedContrast_; }
    void setIncreasedContrast(bool increased);

  Q_SIGNALS:
    void reduceMotionChanged();
    void increasedContrastChanged();

  private:
    bool reduceMotion_ = false;
    bool increasedContrast_ = false;
};

} // namespace halvorine::ui
