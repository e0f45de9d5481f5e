// The approval alert in a main window and in a review sheet over it, the way
// the root view and the setup wizard attach it.
#include "fake_host_controller.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/host/registration_approval_alert.hpp"
#include "halvorine/ui/shared/shared_look.hpp"
#include "ui_application.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace halvorine::ui {
namespace {

constexpr const char* scene = R"(
import QtQuick
import QtQuick.Window
import Halvorine.Host
import Halvorine.Host.Testing

Window {
    id: main
    property alias host: fake
    property alias sheetUp: sheet.visible
    property alias sheet: sheet
    property alias rootAlert: rootAlert
    property alias wizardAlert: wizardAlert
    width: 600; height: 400; visible: true

    FakeHostController { id: fake }
    RegistrationApprovalAlert {
        id: rootAlert
        host: fake
        active: !sheet.visible
        parentWindow: main
    }
    Window {
        id: sheet
        transientParent: main
        width: 520; height: 490
        RegistrationApprovalAlert {
            id: wizardAlert
            host: fake
            active: sheet.visible
            parentWindow: sheet
        }
    }
}
)";

const QString approvalID = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

class ApprovalAlert : public ::testing::Test {
  protected:
    ApprovalAlert() {
        look.install(engine);
        registerHostTestingTypes();
        load();
    }

    void load() {
        root.reset();
        QQmlComponent component(&engine);
        component.setData(scene, QUrl(QStringLiteral("qrc:/test/approval.qml")));
        root.reset(component.create());
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        host = root->property("host").value<FakeHostController*>();
        rootAlert = root->property("rootAlert").value<RegistrationApprovalAlert*>();
        wizardAlert = root->property("wizardAlert").value<RegistrationApprovalAlert*>();
    }

    void ask(const QString& name, const QString& id = approvalID) {
        host->apply({{QStringLiteral("approval"),
                      QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}}}});
        QCoreApplication::processEvents();
    }

    static QQuickItem* item(QQuickItem* under, const QString& name) {
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == name) {
                return child;
            }
            if (QQuickItem* found = item(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    static bool up(RegistrationApprovalAlert* alert) {
        const bool visible = alert->window() != nullptr && alert->window()->isVisible();
        EXPECT_EQ(visible, alert->shown());
        return visible;
    }

    static QString message(QQuickWindow* alert) {
        auto* text = item(alert->contentItem(), QStringLiteral("message"));
        return text ? text->property("text").toString() : QString();
    }

    static void click(QQuickWindow* alert, const QString& button) {
        auto* item = ApprovalAlert::item(alert->contentItem(), button);
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(alert, Qt::LeftButton, {}, centre.toPoint());
    }

    static void key(QQuickWindow* alert, Qt::Key pressed) {
        alert->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(alert));
        QTest::keyClick(alert, pressed);
    }

    QApplication& app = uiApplication();
    MemoryUiSettings settings;
    SharedLook look{settings};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    FakeHostController* host = nullptr;
    RegistrationApprovalAlert* rootAlert = nullptr;
    RegistrationApprovalAlert* wizardAlert = nullptr;
};

TEST_F(ApprovalAlert, AsksWithTheDevicesNameAndGoesWhenTheControllerClearsIt) {
    ASSERT_TRUE(root);
    EXPECT_FALSE(up(rootAlert));
    ask(QStringLiteral("<b>x</b> & <img src=q>"));
    ASSERT_TRUE(up(rootAlert));
    EXPECT_EQ(rootAlert->window()->transientParent(), qobject_cast<QWindow*>(root.get()));
    EXPECT_TRUE(message(rootAlert->window())
                    .startsWith(QStringLiteral(
                        "The previous pairing key for “<b>x</b> & <img src=q>” could not be verified.")))
        << message(rootAlert->window()).toStdString();
    // A newer approval shows its own name.
    ask(QStringLiteral("Minho"), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002"));
    EXPECT_TRUE(message(rootAlert->window()).contains(QStringLiteral("“Minho”")));
    // The controller clearing it takes it down without an answer.
    host->apply({{QStringLiteral("approval"), QVariant::fromValue(nullptr)}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(up(rootAlert));
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_F(ApprovalAlert, EachWayOfAnsweringSendsItsAnswerAndOthersSendNothing) {
    ASSERT_TRUE(root);
    const QString deny =
        QStringLiteral("resolveRegistrationApproval:") + approvalID + QStringLiteral(":deny");
    const QString allow =
        QStringLiteral("resolveRegistrationApproval:") + approvalID + QStringLiteral(":allow");
    struct Case {
        const char* name;
        std::function<void(QQuickWindow*)> act;
        QStringList calls;
    };
    const Case cases[] = {
        {"Cancel", [](QQuickWindow* a) { click(a, QStringLiteral("cancel")); }, {deny}},
        {"Escape", [](QQuickWindow* a) { key(a, Qt::Key_Escape); }, {deny}},
        {"Allow Pairing Again", [](QQuickWindow* a) { click(a, QStringLiteral("allow")); }, {allow}},
        // Replacing a key takes a click.
        {"Return", [](QQuickWindow* a) { key(a, Qt::Key_Return); }, {}},
        // The window manager's close answers nothing and the question stays.
        {"close", [](QQuickWindow* a) { a->close(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->clearCalls();
        ask(QStringLiteral("Jisoo"));
        ASSERT_TRUE(up(rootAlert));
        c.act(rootAlert->window());
        QCoreApplication::processEvents();
        EXPECT_EQ(host->calls(), c.calls);
        EXPECT_TRUE(up(rootAlert));
        host->apply({{QStringLiteral("approval"), QVariant::fromValue(nullptr)}});
    }
}

TEST_F(ApprovalAlert, WithTheReviewSheetUpItShowsThereAndOnlyThere) {
    ASSERT_TRUE(root);
    ask(QStringLiteral("Jisoo"));
    ASSERT_TRUE(up(rootAlert));
    root->setProperty("sheetUp", true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(up(rootAlert));
    ASSERT_TRUE(up(wizardAlert));
    EXPECT_EQ(wizardAlert->window()->transientParent(), root->property("sheet").value<QWindow*>());
    EXPECT_TRUE(message(wizardAlert->window()).contains(QStringLiteral("“Jisoo”")));
    // The sheet closing hands the still-pending question back to the window.
    root->setProperty("sheetUp", false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(up(wizardAlert));
    EXPECT_TRUE(up(rootAlert));
    EXPECT_TRUE(host->calls().isEmpty());
}

// The window takes the panel's height after the name is set, so the message
// wraps anew and the buttons stay inside, whatever the name and language.
TEST_F(ApprovalAlert, TheWindowFitsTheMessageAndItsButtonsForEveryName) {
    ASSERT_TRUE(root);
    const std::optional<QByteArray> language =
        qEnvironmentVariableIsSet("LANGUAGE") ? std::optional(qgetenv("LANGUAGE")) : std::nullopt;
    const QString names[] = {
        QString(),
        QStringLiteral("Studio iPhone"),
        QString(60, QLatin1Char('W')),
        QStringLiteral("민지의 아이폰 스튜디오"),
    };
    for (const char* lang : {"en", "ko"}) {
        qputenv("LANGUAGE", lang);
        VemoLocalization::forgetSystemLanguage();
        // The panel's texts are looked up when its window is made.
        load();
        ASSERT_TRUE(root);
        for (const QString& name : names) {
            SCOPED_TRACE(std::string(lang) + " " + name.toStdString());
            ask(name);
            ASSERT_TRUE(up(rootAlert));
            QQuickWindow* window = rootAlert->window();
            auto* panel = qobject_cast<QQuickItem*>(window->contentItem()->childItems().value(0));
            ASSERT_NE(panel, nullptr);
            EXPECT_GE(window->height(), panel->implicitHeight());
            EXPECT_EQ(panel->height(), window->height());
            EXPECT_TRUE(message(window).contains(name));
            for (const char* button : {"cancel", "allow"}) {
                QQuickItem* item = ApprovalAlert::item(window->contentItem(), QString::fromLatin1(button));
                ASSERT_NE(item, nullptr);
                const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(area))
                    << button << " at " << area.y() << "+" << area.height() << " in a window "
                    << window->height() << " high";
            }
            host->apply({{QStringLiteral("approval"), QVariant::fromValue(nullptr)}});
        }
    }
    if (language) {
        qputenv("LANGUAGE", *language);
    } else {
        qunsetenv("LANGUAGE");
    }
    VemoLocalization::forgetSystemLanguage();
}

} // namespace
} // namespace halvorine::ui
