#include "fake_host_controller.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace halvorine;
using namespace halvorine::ui;

TEST(HostControllerState, ErrorKeepsAbsentApartFromEmpty) {
    FakeHostController controller;
    EXPECT_FALSE(controller.hasError());
    controller.apply({{QStringLiteral("error"), QString()}});
    EXPECT_TRUE(controller.hasError());
    EXPECT_EQ(controller.error(), QString());
    controller.apply({{QStringLiteral("error"), QVariant::fromValue(nullptr)}});
    EXPECT_FALSE(controller.hasError());
}

TEST(HostControllerState, DevicesCarryTheirRoleAndConnection) {
    FakeHostController controller;
    EXPECT_FALSE(controller.hasRegistration());
    controller.apply({
        {QStringLiteral("devices"),
         QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("<b>x</b> & q")}},
                      QVariantMap{{QStringLiteral("name"), QStringLiteral("Second")}}}},
        {QStringLiteral("controllerID"), FakeHostController::deviceID(2)},
        {QStringLiteral("connected"), QVariantList{FakeHostController::deviceID(1)}},
    });
    const QVariantList devices = controller.devices();
    ASSERT_EQ(devices.size(), 2);
    const QVariantMap first = devices[0].toMap(), second = devices[1].toMap();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("<b>x</b> & q"));
    EXPECT_TRUE(first.value(QStringLiteral("connected")).toBool());
    EXPECT_FALSE(first.value(QStringLiteral("isController")).toBool());
    EXPECT_TRUE(second.value(QStringLiteral("isController")).toBool());
    EXPECT_EQ(controller.controllerID(), FakeHostController::deviceID(2));
}

TEST(HostControllerState, InviteLinkIsEmptyWhenItCannotBeEncoded) {
    FakeHostController controller;
    controller.apply({{QStringLiteral("invite"), QVariantMap{{QStringLiteral("expiresIn"), 60}}}});
    EXPECT_TRUE(controller.inviteLink().startsWith(QStringLiteral("halvorine://pair/")));
    EXPECT_GT(controller.inviteExpiresAt(), QDateTime::currentDateTimeUtc().addSecs(50));
    controller.apply({{QStringLiteral("invite"), QVariantMap{{QStringLiteral("unencodable"), true}}}});
    EXPECT_TRUE(controller.hasInvite());
    EXPECT_EQ(controller.inviteLink(), QString());
}

TEST(HostControllerState, OnlyARealChangeIsSignalled) {
    FakeHostController controller;
    QSignalSpy spy(&controller, &HostController::stateChanged);
    controller.update([](HostState& s) { s.running = true; });
    controller.update([](HostState& s) { s.running = true; });
    EXPECT_EQ(spy.count(), 1);
}
