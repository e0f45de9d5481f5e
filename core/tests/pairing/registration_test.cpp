#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "test_support.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace halvorine::testing;

template <class F> std::optional<RegistrationError::Code> failureOf(F&& f) {
    return thrownCode<RegistrationError>(std::forward<F>(f));
}

HostRegistration registryOf(int count) {
    HostRegistration r(uuid("A0000000-0000-4000-8000-000000000001"), {});
    for (int n = 1; n <= count; ++n) {
        r.registerDevice(credential(n));
    }
    return r;
}

TEST(DeviceCredential, InitCutsTheNameButDecodingKeepsItAndFailsValidation) {
    const DeviceCredential cut(deviceID(1), accented(61), std::string(secretA), 5);
    EXPECT_EQ(cut.name(), accented(60));
    EXPECT_TRUE(cut.isValid());

    json::Value stored = cut.toJson();
    stored["name"] = accented(61);
    const auto decoded = json::as<DeviceCredential>(stored);
    EXPECT_EQ(decoded.name(), accented(61));
    EXPECT_FALSE(decoded.isValid());

    json::Value registry = registryOf(0).toJson();
    registry["devices"] = json::Value::array({stored});
    EXPECT_EQ(failureOf([&] { json::as<HostRegistration>(registry); }),
              RegistrationError::Code::invalidRecord);
}

TEST(DeviceCredential, ValidityAndIdentity) {
    struct Case {
        const char* what;
        std::string name;
        std::string secret;
        bool valid;
    };
    const Case cases[] = {
        {.what = "plain", .name = "Phone", .secret = std::string(secretA), .valid = true},
        {.what = "empty name", .name = "", .secret = std::string(secretA), .valid = false},
        {.what = "31-digit secret",
         .name = "Phone",
         .secret = std::string(secretA.substr(1)),
         .valid = false},
        {.what = "not hexadecimal",
         .name = "Phone",
         .secret = "0123456789abcdef0123456789abcdeg",
         .valid = false},
        // It could never be written out again.
        {.what = "name not UTF-8", .name = "Phone \xFF", .secret = std::string(secretA), .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceCredential(deviceID(1), c.name, c.secret, 0).isValid(), c.valid);
    }
    const DeviceCredential d(uuid("6F1C2A4E-93B1-4C5D-8E7F-0A1B2C3D4E5F"), "Phone", std::string(secretA), 0);
    EXPECT_EQ(d.identity(), "Halvorine-device-6f1c2a4e-93b1-4c5d-8e7f-0a1b2c3d4e5f");
}

TEST(HostRegistration, FirstPhoneControlsLaterOnesObserve) {
    HostRegistration r(Uuid::random(), {});
    EXPECT_EQ(r.controllerID(), std::nullopt);
    r.registerDevice(credential(1));
    r.registerDevice(credential(2));
    EXPECT_EQ(r.controllerID(), deviceID(1));
    EXPECT_EQ(r.role(deviceID(1)), SessionRole::controller);
    EXPECT_EQ(r.role(deviceID(2)), SessionRole::observer);
    EXPECT_EQ(r.role(deviceID(3)), std::nullopt);
}

TEST(HostRegistration, StoredFormRoundTripsAndLeavesOutAnAbsentController) {
    HostRegistration r = registryOf(3);
    r.setController(deviceID(2));
    const Bytes stored = json::encode(r);
    EXPECT_EQ(json::decode<HostRegistration>(stored), r);
    EXPECT_EQ(json::parse(stored)["devices"][1]["id"], deviceID(2).upperText());

    const json::Value empty = registryOf(0).toJson();
    EXPECT_FALSE(empty.contains("controllerID"));
    EXPECT_EQ(json::as<HostRegistration>(empty), registryOf(0));
}

TEST(HostRegistration, DecodingChecksTheWholeRegistry) {
    const std::string id = R"("id":"A0000000-0000-4000-8000-000000000001")";
    auto device = [](int n, std::string_view secret = secretA) { return credential(n, secret).toJson(); };
    auto devices = [&](int count) {
        json::Value list = json::Value::array();
        for (int n = 1; n <= count; ++n) {
            list.push_back(device(n));
        }
        return list;
    };
    enum class Outcome { firstControls, secondControls, noController, invalidRecord, decodingError };
    struct Case {
        const char* what;
        json::Value devices;
        std::string controller; // JSON text of "controllerID", empty to leave it out
        Outcome outcome;
    };
    const std::string second = '"' + deviceID(2).upperText() + '"';
    const Case cases[] = {
        {.what = "twenty devices",
         .devices = devices(20),
         .controller = second,
         .outcome = Outcome::secondControls},
        {.what = "twenty-one devices",
         .devices = devices(21),
         .controller = second,
         .outcome = Outcome::invalidRecord},
        {.what = "one identifier twice",
         .devices = json::Value::array({device(1), device(2), device(1)}),
         .controller = second,
         .outcome = Outcome::invalidRecord},
        {.what = "31-digit secret",
         .devices = json::Value::array({device(1), device(2, secretA.substr(1))}),
         .controller = second,
         .outcome = Outcome::invalidRecord},
        {.what = "controller left out",
         .devices = devices(2),
         .controller = "",
         .outcome = Outcome::firstControls},
        {.what = "controller null",
         .devices = devices(2),
         .controller = "null",
         .outcome = Outcome::firstControls},
        {.what = "controller not registered",
         .devices = devices(2),
         .controller = '"' + deviceID(9).upperText() + '"',
         .outcome = Outcome::firstControls},
        {.what = "no devices", .devices = devices(0), .controller = "", .outcome = Outcome::noController},
        {.what = "no devices, stale controller",
         .devices = devices(0),
         .controller = second,
         .outcome = Outcome::noController},
        {.what = "controller of another type",
         .devices = devices(2),
         .controller = "7",
         .outcome = Outcome::decodingError},
        {.what = "devices not a list",
         .devices = json::Value::object(),
         .controller = "",
         .outcome = Outcome::decodingError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "{" + id + R"(,"devices":)" + c.devices.dump();
        if (!c.controller.empty()) {
            text += R"(,"controllerID":)" + c.controller;
        }
        text += "}";
        switch (c.outcome) {
        case Outcome::invalidRecord:
            EXPECT_EQ(failureOf([&] { json::decode<HostRegistration>(asBytes(text)); }),
                      RegistrationError::Code::invalidRecord)
                << c.what;
            break;
        case Outcome::decodingError:
            EXPECT_THROW(json::decode<HostRegistration>(asBytes(text)), json::Error);
            break;
        default: {
            const auto r = json::decode<HostRegistration>(asBytes(text));
            const std::optional<Uuid> expected = c.outcome == Outcome::noController ? std::nullopt
                                                 : c.outcome == Outcome::firstControls
                                                     ? std::optional(deviceID(1))
                                                     : std::optional(deviceID(2));
            EXPECT_EQ(r.controllerID(), expected);
        }
        }
    }
    EXPECT_THROW(json::decode<HostRegistration>(asBytes(R"({"devices":[]})")), json::Error);
}

TEST(HostRegistration, TwentyFirstPhoneFailsWhileRepairingKeepsNamePlaceAndDate) {
    HostRegistration full = registryOf(20);
    const HostRegistration before = full;
    EXPECT_EQ(failureOf([&] { full.registerDevice(credential(21)); }),
              RegistrationError::Code::invalidRecord);
    EXPECT_EQ(full, before);

    full.registerDevice(DeviceCredential(deviceID(7), "New name", std::string(secretB), 99999));
    ASSERT_EQ(full.devices().size(), 20u);
    const DeviceCredential& repaired = full.devices()[6];
    EXPECT_EQ(repaired, DeviceCredential(deviceID(7), "Phone 7", std::string(secretB), 1007));
    EXPECT_EQ(full.controllerID(), deviceID(1));
}

TEST(HostRegistration, InvalidCredentialFailsEvenForARegisteredPhone) {
    for (const auto& bad : {DeviceCredential(deviceID(2), "", std::string(secretB), 0),
                            DeviceCredential(deviceID(2), "Phone", "not a code", 0)}) {
        HostRegistration r = registryOf(2);
        EXPECT_EQ(failureOf([&] { r.registerDevice(bad); }), RegistrationError::Code::invalidRecord);
        EXPECT_EQ(r, registryOf(2));
    }
}

TEST(HostRegistration, RevokingPassesControlToTheEarliestPairedPhone) {
    HostRegistration r = registryOf(4);
    r.setController(deviceID(3));
    r.revoke(deviceID(2)); // an observer: control stays
    EXPECT_EQ(r.controllerID(), deviceID(3));
    // Named through the list itself, as an interface listing the devices
    // would: the removal must not change what is being revoked.
    r.revoke(r.devices()[1].id());
    EXPECT_EQ(r.controllerID(), deviceID(1));
    const HostRegistration before = r;
    r.revoke(deviceID(9));
    EXPECT_EQ(r, before);
    r.revoke(deviceID(1));
    r.revoke(deviceID(4));
    EXPECT_TRUE(r.devices().empty());
    EXPECT_EQ(r.controllerID(), std::nullopt);

    // A registry that lost all its phones gives control to the next one.
    r.registerDevice(credential(5));
    EXPECT_EQ(r.role(deviceID(5)), SessionRole::controller);
}

TEST(HostRegistration, Rename) {
    struct Case {
        const char* what;
        Uuid device;
        std::string name;
        std::optional<std::string> stored; // none: fails
    };
    const Case cases[] = {
        {.what = "trimmed at both ends",
         .device = deviceID(1),
         .name = " \t Work phone \n",
         .stored = "Work phone"},
        {.what = "no-break space and ideographic space trimmed",
         .device = deviceID(1),
         .name = "\xC2\xA0Phone\xE3\x80\x80",
         .stored = "Phone"},
        {.what = "sixty characters", .device = deviceID(1), .name = accented(60), .stored = accented(60)},
        {.what = "only white space", .device = deviceID(1), .name = "   ", .stored = std::nullopt},
        {.what = "sixty-one characters", .device = deviceID(1), .name = accented(61), .stored = std::nullopt},
        {.what = "line separator inside",
         .device = deviceID(1),
         .name = "Work\xE2\x80\xA8phone",
         .stored = std::nullopt},
        {.what = "carriage return and line feed inside",
         .device = deviceID(1),
         .name = "Work\r\nphone",
         .stored = std::nullopt},
        {.what = "not UTF-8", .device = deviceID(1), .name = "Work \xC3", .stored = std::nullopt},
        {.what = "not registered", .device = deviceID(9), .name = "Phone", .stored = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostRegistration r = registryOf(2);
        if (c.stored) {
            r.rename(c.device, c.name);
            EXPECT_EQ(r.devices()[0].name(), *c.stored);
            EXPECT_EQ(r.devices()[0].secret(), secretA);
        } else {
            EXPECT_EQ(failureOf([&] { r.rename(c.device, c.name); }), RegistrationError::Code::invalidRecord)
                << c.what;
            EXPECT_EQ(r, registryOf(2));
        }
    }
}

TEST(HostRegistration, SetControllerOfAnUnknownPhoneChangesNothing) {
    HostRegistration r = registryOf(2);
    EXPECT_EQ(failureOf([&] { r.setController(deviceID(9)); }), RegistrationError::Code::invalidRecord);
    EXPECT_EQ(r.controllerID(), deviceID(1));
    r.setController(deviceID(2));
    EXPECT_EQ(r.role(deviceID(1)), SessionRole::observer);
}

TEST(RegistrationRequest, Validity) {
    struct Case {
        const char* what;
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {.what = "plain", .name = "Phone", .valid = true},
        {.what = "sixty characters", .name = accented(60), .valid = true},
        {.what = "empty", .name = "", .valid = false},
        {.what = "sixty-one characters", .name = accented(61), .valid = false},
        {.what = "line feed", .name = "Pho\nne", .valid = false},
        {.what = "next line", .name = "Pho\xC2\x85ne", .valid = false},
        {.what = "paragraph separator", .name = "Phone\xE2\x80\xA9", .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RegistrationRequest(deviceID(1), c.name).isValid(), c.valid);
    }
}

TEST(RegistrationRequest, RenewalProofIsOptionalBase64) {
    RegistrationRequest request(uuid("6F1C2A4E-93B1-4C5D-8E7F-0A1B2C3D4E5F"), "Phone");
    EXPECT_EQ(json::parse(json::encode(request)),
              json::Value::parse(R"({"deviceID":"6F1C2A4E-93B1-4C5D-8E7F-0A1B2C3D4E5F","name":"Phone"})"));
    request.renewalProof = Bytes{1, 2, 3};
    EXPECT_EQ(json::parse(json::encode(request))["renewalProof"], "AQID");
    EXPECT_EQ(json::decode<RegistrationRequest>(json::encode(request)), request);
    EXPECT_THROW(json::decode<RegistrationRequest>(asBytes(
                     R"({"deviceID":"6F1C2A4E-93B1-4C5D-8E7F-0A1B2C3D4E5F","name":"P","renewalProof":"A"})")),
                 json::Error);
}

TEST(RegisteredMac, Validity) {
    const RegisteredMac base(uuid("A0000000-0000-4000-8000-000000000001"), "Desk", "desk.local",
                             credential(1));
    auto with = [&](auto change) {
        RegisteredMac mac = base;
        change(mac);
        return mac;
    };
    const WakeTarget target{"192.168.1.10", "3c:22:fb:0a:bb:cc"};
    struct Case {
        const char* what;
        RegisteredMac mac;
        bool valid;
    };
    const Case cases[] = {
        {.what = "plain", .mac = base, .valid = true},
        {.what = "everything set",
         .mac = with([&](RegisteredMac& m) {
             m.localAddress = "192.168.1.10";
             m.tailscaleAddress = "fd7a:115c:a1e0::1";
             m.wakeTargets = std::vector<WakeTarget>(8, target);
         }),
         .valid = true},
        {.what = "empty local address",
         .mac = with([](RegisteredMac& m) { m.localAddress = ""; }),
         .valid = true},
        {.what = "eighty characters",
         .mac = with([](RegisteredMac& m) { m.name = accented(80); }),
         .valid = true},
        {.what = "no wake targets",
         .mac = with([](RegisteredMac& m) { m.wakeTargets = std::vector<WakeTarget>{}; }),
         .valid = true},
        {.what = "empty name", .mac = with([](RegisteredMac& m) { m.name = ""; }), .valid = false},
        {.what = "eighty-one characters",
         .mac = with([](RegisteredMac& m) { m.name = accented(81); }),
         .valid = false},
        {.what = "address with a slash",
         .mac = with([](RegisteredMac& m) { m.address = "desk/local"; }),
         .valid = false},
        {.what = "256-byte tailscale address",
         .mac = with([](RegisteredMac& m) { m.tailscaleAddress = std::string(256, 'a'); }),
         .valid = false},
        {.what = "local address with a space",
         .mac = with([](RegisteredMac& m) { m.localAddress = "192.168.1 .10"; }),
         .valid = false},
        {.what = "nine wake targets",
         .mac = with([&](RegisteredMac& m) { m.wakeTargets = std::vector<WakeTarget>(9, target); }),
         .valid = false},
        {.what = "all-zero hardware address",
         .mac = with([](RegisteredMac& m) {
             m.wakeTargets = {{WakeTarget{"192.168.1.10", "00:00:00:00:00:00"}}};
         }),
         .valid = false},
        {.what = "invalid credential",
         .mac = RegisteredMac(base.id(), "Desk", "desk.local",
                              DeviceCredential(deviceID(1), "Phone", "short", 0)),
         .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.mac.isValid(), c.valid);
    }
}

TEST(RegisteredMac, AbsentFieldsAreLeftOutAndReadAsAbsent) {
    RegisteredMac mac(uuid("A0000000-0000-4000-8000-000000000001"), "Desk", "desk.local", credential(1));
    const json::Value bare = json::parse(json::encode(mac));
    EXPECT_EQ(bare.size(), 4u);
    EXPECT_EQ(bare["credential"]["id"], deviceID(1).upperText());
    EXPECT_EQ(json::as<RegisteredMac>(bare), mac);

    mac.localAddress = "192.168.1.10";
    mac.wakeTargets = {{WakeTarget{"192.168.1.10", "3c:22:fb:0a:bb:cc"}}};
    EXPECT_EQ(json::decode<RegisteredMac>(json::encode(mac)), mac);
    json::Value nulls = bare;
    nulls["tailscaleAddress"] = nullptr;
    nulls["wakeTargets"] = nullptr;
    EXPECT_EQ(json::as<RegisteredMac>(nulls), RegisteredMac(mac.id(), "Desk", "desk.local", credential(1)));
}

TEST(RegistrationError, TextsAreLookedUpWithoutTheStatus) {
    testing::ScopedLanguages languages("en");
    EXPECT_EQ(RegistrationError::storage(1234).errorDescription(),
              "Could not save pairing information. Unlock your device and try again.");
    EXPECT_EQ(RegistrationError::storage(3).errorDescription(),
              RegistrationError::storage(-1).errorDescription());
    EXPECT_EQ(RegistrationError(RegistrationError::Code::expiredInvite).errorDescription(),
              "This QR code has expired. Open a new one on the computer.");
    const std::string korean = VemoLocalization::text(
        RegistrationError(RegistrationError::Code::invalidRecord).what(), {}, std::vector<std::string>{"ko"});
    EXPECT_NE(korean, RegistrationError(RegistrationError::Code::invalidRecord).what());
}

} // namespace
} // namespace halvorine
