#pragma once

#include "halvorine/ui/shared/accessibility_preferences.hpp"
#include "halvorine/ui/shared/appearance_controller.hpp"
#include "halvorine/ui/shared/ui_settings.hpp"
#include "halvorine/ui/shared/url_opener.hpp"
#include "halvorine/ui/shared/vemo_theme.hpp"
#include "halvorine/ui/shared/version_information.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>

class QQmlEngine;

namespace halvorine::ui {

// The text function for QML: L(key, args) in every component.
class Localization : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The key's text in the user's language. JavaScript has only one number
    // type, so every number fills an integer placeholder as an integer: a 2.0
    // prints "2", never "2.0".
    Q_INVOKABLE QString L(const QString& key, const QVariantList& arguments = {}) const;
};

// What every window of the application shares: the settings it binds to,
// the palette and the controller that picks its scheme, the accessibility
// preferences, the version and legal links, the text function. One per
// process; `install` makes it known to a QML engine as the singletons of the
// module "Halvorine.Shared" (Settings, VemoTheme, Appearance, Accessibility,
// VersionInformation, Localization) and as the global function L.
class SharedLook : public QObject {
    Q_OBJECT
  public:
    explicit SharedLook(UiSettings& settings, QObject* parent = nullptr);

    UiSettings& settings() const { return settings_; }
    VemoTheme& theme() { return theme_; }
    AppearanceController& appearance() { return appearance_; }
    AccessibilityPreferences& accessibility() { return accessibility_; }
    VersionInformation& versionInformation() { return versionInformation_; }

    // Where links go: the desktop's browser unless a test or the gallery
    // puts a recorder in its place. `opener` must outlive this object.
    void setUrlOpener(UrlOpener& opener) { versionInformation_.setUrlOpener(opener); }
    Localization& localization() { return localization_; }

    // Import path, types, singletons and L for `engine`, and what every
    // window does alike (installReturnKey, installBlockedCloseRequests).
    // Call before loading anything into it.
    void install(QQmlEngine& engine);

    // The SharedLook installed into `engine`, or none.
    static SharedLook* of(QQmlEngine* engine);

  private:
    UiSettings& settings_;
    VemoTheme theme_;
    AppearanceController appearance_{settings_, theme_};
    AccessibilityPreferences accessibility_;
    DesktopUrlOpener desktopOpener_;
    VersionInformation versionInformation_{desktopOpener_};
    Localization localization_;
};

// Registers the C++ types of "Halvorine.Shared" once per process.
void registerSharedTypes();

} // namespace halvorine::ui
