#include "halvorine/ui/shared/shared_look.hpp"

#include "brand_views.hpp"
#include "control_types.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/shared/continuous_rectangle.hpp"
#include "halvorine/ui/shared/help_catalogue.hpp"
#include "halvorine/ui/shared/return_key.hpp"
#include "halvorine/ui/shared/symbols.hpp"
#include "halvorine/ui/shared/vemo_guide_rules.hpp"
#include "halvorine/ui/shared/vemo_help_topics_model.hpp"
#include "halvorine/ui/shared/window_close_requests.hpp"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml>
#include <cmath>
#include <limits>

namespace halvorine::ui {

namespace {

constexpr const char* engineProperty = "halvorineSharedLook";
constexpr const char* moduleUri = "Halvorine.Shared";

FormatArgument argument(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            return std::int64_t{0};
        }
        // Truncated toward zero and kept inside the integer's range.
        constexpr double lowest = double(std::numeric_limits<std::int64_t>::min());
        constexpr double highest = 9.2233720368547748e18;
        return number <= lowest    ? std::numeric_limits<std::int64_t>::min()
               : number >= highest ? std::numeric_limits<std::int64_t>::max()
                                   : std::int64_t(number);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return std::int64_t(value.toLongLong());
    default:
        return value.toString().toStdString();
    }
}

template <class T> void registerSingleton(const char* name, T& (SharedLook::*member)()) {
    static T& (SharedLook::*const chosen)() = member;
    qmlRegisterSingletonType<T>(moduleUri, 1, 0, name, [](QQmlEngine* engine, QJSEngine*) -> QObject* {
        SharedLook* look = SharedLook::of(engine);
        if (look == nullptr) {
            qFatal("Halvorine.Shared used in an engine without SharedLook::install");
        }
        T& object = (look->*chosen)();
        QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
        return &object;
    });
}

// The settings object is reached through a const accessor; give the
// registration the shape of the others.
UiSettings& settingsOf(SharedLook& look) {
    return look.settings();
}

// The help topics' records, their list model and the stateless rules of the
// help views.
void registerHelpTypes() {
    qRegisterMetaType<VemoHelpStep>();
    qRegisterMetaType<VemoHelpTopic>();
    qRegisterMetaType<VemoGuideLayout>();
    qmlRegisterType<VemoHelpTopicsModel>(moduleUri, 1, 0, "VemoHelpTopicsModel");
    qmlRegisterSingletonType<HelpCatalogue>(moduleUri, 1, 0, "HelpCatalogue",
                                            [](QQmlEngine*, QJSEngine*) { return new HelpCatalogue; });
    qmlRegisterSingletonType<GuideRules>(moduleUri, 1, 0, "GuideRules",
                                         [](QQmlEngine*, QJSEngine*) { return new GuideRules; });
}

} // namespace

QString Localization::L(const QString& key, const QVariantList& arguments) const {
    std::vector<FormatArgument> converted;
    converted.reserve(std::size_t(arguments.size()));
    for (const QVariant& value : arguments) {
        converted.push_back(argument(value));
    }
    return QString::fromStdString(VemoLocalization::text(key.toStdString(), converted));
}

SharedLook::SharedLook(UiSettings& settings, QObject* parent) : QObject(parent), settings_(settings) {}

SharedLook* SharedLook::of(QQmlEngine* engine) {
    return engine == nullptr ? nullptr : engine->property(engineProperty).value<SharedLook*>();
}

void SharedLook::install(QQmlEngine& engine) {
    registerSharedTypes();
    installReturnKey();
    installBlockedCloseRequests();
    engine.setProperty(engineProperty, QVariant::fromValue(this));
    engine.addImportPath(QStringLiteral("qrc:/"));
    QJSValue lookup = engine.newQObject(&localization_);
    QJSEngine::setObjectOwnership(&localization_, QJSEngine::CppOwnership);
    QJSValue bind = engine.evaluate(QStringLiteral("(function (o) { return function (key, args) { return "
                                                   "o.L(key, args === undefined ? [] : args); }; })"));
    engine.globalObject().setProperty(QStringLiteral("L"), bind.call({lookup}));
}

void registerSharedTypes() {
    static const bool once = [] {
        registerSingleton<VemoTheme>("VemoTheme", &SharedLook::theme);
        qmlRegisterType<ContinuousRectangle>(moduleUri, 1, 0, "ContinuousRectangle");
        registerSingleton<AppearanceController>("Appearance", &SharedLook::appearance);
        registerSingleton<AccessibilityPreferences>("Accessibility", &SharedLook::accessibility);
        registerSingleton<VersionInformation>("VersionInformation", &SharedLook::versionInformation);
        registerSingleton<Localization>("Localization", &SharedLook::localization);
        qmlRegisterSingletonType<Symbols>(moduleUri, 1, 0, "Symbols",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new Symbols; });
        qmlRegisterSingletonType<UiSettings>(
            moduleUri, 1, 0, "Settings", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                SharedLook* look = SharedLook::of(engine);
                if (look == nullptr) {
                    qFatal("Halvorine.Shared used in an engine without SharedLook::install");
                }
                UiSettings& settings = settingsOf(*look);
                QJSEngine::setObjectOwnership(&settings, QJSEngine::CppOwnership);
                return &settings;
            });
        registerBrandTypes(moduleUri);
        registerControlTypes(moduleUri);
        registerHelpTypes();
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
