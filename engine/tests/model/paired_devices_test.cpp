// Unpairing, renaming and choosing the control device over fakes of the
// host's ports: what is stored, what the sessions are told, and when the
// session listener is made again without a key.
#include "pairing_rig.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using testing::credential;
using testing::devices;
using testing::PairingRig;
using Lines = std::vector<std::string>;

const std::string invalidRecord = "Could not read pairing information. Reopen the app and try again.";
// A keyring that would not store says which state it is in.
const std::string storageFailure =
    "Your keyring is locked. Unlock it in your desktop's keyring, then try again.";
const std::string networkFailure = "Check your network connection, then try again.";

bool revoke(PairingRig& rig, const DeviceCredential& device) {
    return rig.await([&](auto done) { rig.model->revoke(device.id(), done); });
}

TEST(PairedDevices, UnpairingTheControlDevicePromotesTheEarliestRemainingPhone) {
    PairingRig rig;
    rig.pair({credential(1), credential(2), credential(3)});
    rig.create();
    rig.startListening();
    auto& oldListener = rig.listener();
    auto& first = rig.connect(credential(1));
    auto& second = rig.connect(credential(2));
    ASSERT_EQ(second.welcome().role, SessionRole::observer);

    bool done = false;
    bool busyWhenDone = true;
    rig.model->revoke(credential(1).id(), [&] {
        done = true;
        busyWhenDone = rig.model->state().busy;
    });
    EXPECT_TRUE(rig.state().busy);
    rig.context.runPending();
    EXPECT_FALSE(done) << "waits for the new listener";
    EXPECT_TRUE(oldListener.cancelled());
    rig.listener().becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(done);
    EXPECT_FALSE(busyWhenDone);

    EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 2 @1002 (control)", "Phone 3 @1003"}));
    EXPECT_EQ(devices(rig.state().registration), devices(rig.stored()));
    EXPECT_EQ(testing::identities(rig.listener()),
              (Lines{credential(2).identity(), credential(3).identity()}));
    EXPECT_TRUE(first.closed());
    EXPECT_FALSE(second.closed());
    EXPECT_EQ(second.welcome().role, SessionRole::controller) << "welcomed again as the control device";
    EXPECT_TRUE(rig.state().running);
    EXPECT_FALSE(rig.state().error);
}

TEST(PairedDevices, UnpairingTheLastPhoneLeavesOnlyTheThrowAwayKey) {
    PairingRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    auto& phone = rig.connect(credential(1));
    rig.model->revoke(credential(1).id(), [] {});
    rig.context.runPending();
    rig.listener().becomeReady();
    rig.context.runPending();
    EXPECT_TRUE(rig.stored()->devices().empty());
    EXPECT_FALSE(rig.stored()->controllerID());
    EXPECT_EQ(testing::identities(rig.listener()), Lines{"unregistered"});
    EXPECT_TRUE(phone.closed());
    EXPECT_TRUE(rig.state().running);
    EXPECT_FALSE(rig.state().busy);
}

TEST(PairedDevices, UnpairingWhilePausedStartsNoListener) {
    PairingRig rig;
    rig.pair({credential(1), credential(2)});
    rig.create();
    ASSERT_TRUE(revoke(rig, credential(2)));
    EXPECT_EQ(devices(rig.stored()), Lines{"Phone 1 @1001 (control)"});
    EXPECT_EQ(devices(rig.state().registration), devices(rig.stored()));
    EXPECT_TRUE(rig.fakes.sessionListeners->listeners.empty());
    EXPECT_FALSE(rig.state().running);
    EXPECT_FALSE(rig.state().busy);
}

TEST(PairedDevices, AnUnpairingTheStoreRefusesChangesNothing) {
    PairingRig rig;
    rig.openInvitation({credential(1), credential(2)});
    auto& phone = rig.connect(credential(2));
    const auto before = rig.fakes.secrets->items;
    rig.fakes.secrets->failure = SecretStore::Status::locked;
    ASSERT_TRUE(revoke(rig, credential(2)));
    EXPECT_EQ(rig.state().error, storageFailure);
    EXPECT_EQ(devices(rig.state().registration), (Lines{"Phone 1 @1001 (control)", "Phone 2 @1002"}));
    EXPECT_TRUE(rig.fakes.secrets->items == before);
    EXPECT_FALSE(phone.closed());
    EXPECT_FALSE(rig.listener().cancelled());
    EXPECT_TRUE(rig.state().running);
    EXPECT_FALSE(rig.state().busy);
    EXPECT_TRUE(rig.state().invite) << "pairing is left alone";
}

TEST(PairedDevices, UnpairingClosesAnOpenInvitation) {
    PairingRig rig;
    rig.openInvitation({credential(1), credential(2)});
    auto& pairing = rig.pairingPhone(std::nullopt);
    rig.model->revoke(credential(2).id(), [] {});
    rig.context.runPending();
    EXPECT_FALSE(rig.state().invite);
    rig.listener().becomeReady();
    rig.context.runPending();
    EXPECT_TRUE(rig.pairingListener().cancelled());
    EXPECT_TRUE(pairing.closed());
    EXPECT_EQ(rig.state().pairingMessage, "") << "no QR code to scan any more";
}

TEST(PairedDevices, AListenerThatCannotStartAgainKeepsTheUnpairing) {
    PairingRig rig;
    rig.pair({credential(1), credential(2)});
    rig.create();
    rig.startListening();
    rig.fakes.sessionListeners->refuse = true;
    ASSERT_TRUE(revoke(rig, credential(2)));
    EXPECT_EQ(rig.state().error, networkFailure);
    EXPECT_EQ(devices(rig.stored()), Lines{"Phone 1 @1001 (control)"});
    EXPECT_EQ(devices(rig.state().registration), devices(rig.stored()));
    EXPECT_FALSE(rig.state().running);
    EXPECT_FALSE(rig.state().busy);
}

TEST(PairedDevices, NothingHappensWhileBusyOrAfterTheProcessBeganToQuit) {
    {
        SCOPED_TRACE("busy");
        PairingRig rig;
        rig.pair({credential(1), credential(2)});
        rig.create();
        rig.model->start([] {});
        rig.context.runPending();
        ASSERT_TRUE(rig.state().busy);
        ASSERT_TRUE(revoke(rig, credential(2)));
        rig.model->rename(credential(2).id(), "Another");
        rig.model->designateHost(credential(2).id());
        EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 1 @1001 (control)", "Phone 2 @1002"}));
        EXPECT_FALSE(rig.state().error);
    }
    {
        SCOPED_TRACE("an unpairing between its stop and its start when the process quits");
        PairingRig rig;
        rig.pair({credential(1), credential(2)});
        rig.create();
        rig.startListening();
        bool revoked = false;
        rig.model->revoke(credential(2).id(), [&revoked] { revoked = true; });
        bool finished = false;
        rig.model->shutdown([&finished] { finished = true; });
        rig.context.runPending();
        EXPECT_TRUE(revoked);
        EXPECT_TRUE(finished);
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), 1u)
            << "no listener after the last one closed";
        EXPECT_FALSE(rig.state().running);
        EXPECT_EQ(devices(rig.stored()), Lines{"Phone 1 @1001 (control)"});
    }
}

// Unpairing, renaming or choosing a phone that is not paired (any more) is
// refused alike: the same sentence, the keyring untouched, and the listener
// and an open invitation left as they are.
TEST(PairedDevices, AnActionOnAPhoneNotPairedSaysSoAndChangesNothing) {
    class CountingStore : public MemorySecretStore {
      public:
        Status write(std::string_view service, std::string_view account, ByteView data) override {
            ++writes;
            return MemorySecretStore::write(service, account, data);
        }
        int writes = 0;
    };
    const std::pair<const char*, std::function<void(HostModel&, const Uuid&)>> actions[] = {
        {"unpair", [](HostModel& m, const Uuid& id) { m.revoke(id, [] {}); }},
        {"rename", [](HostModel& m, const Uuid& id) { m.rename(id, "Desk"); }},
        {"make the control device", [](HostModel& m, const Uuid& id) { m.designateHost(id); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        PairingRig rig;
        auto store = std::make_shared<CountingStore>();
        rig.fakes.secrets = store;
        rig.openInvitation({credential(1), credential(2)});
        auto& phone = rig.connect(credential(2));
        const auto writes = store->writes;
        const auto listeners = rig.fakes.sessionListeners->listeners.size();
        act(*rig.model, credential(9).id());
        rig.context.runPending();
        EXPECT_EQ(rig.state().error, invalidRecord);
        EXPECT_EQ(store->writes, writes) << "the keyring is not written";
        EXPECT_EQ(devices(rig.state().registration), (Lines{"Phone 1 @1001 (control)", "Phone 2 @1002"}));
        EXPECT_TRUE(rig.state().invite) << "pairing is left alone";
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), listeners);
        EXPECT_FALSE(rig.listener().cancelled());
        EXPECT_FALSE(phone.closed());
        EXPECT_TRUE(rig.state().running);
        EXPECT_FALSE(rig.state().busy);
    }
}

TEST(PairedDevices, RenamingStoresTheTrimmedNameOrSaysWhyNot) {
    struct Case {
        const char* name;
        DeviceCredential device;
        std::string newName;
        std::optional<SecretStore::Status> failure;
        std::optional<std::string> error;
        std::string listed;
    };
    const Case cases[] = {
        {.name = "spaces around the name",
         .device = credential(2),
         .newName = " \t Desk Phone \n",
         .failure = std::nullopt,
         .error = std::nullopt,
         .listed = "Desk Phone @1002"},
        {.name = "60 characters",
         .device = credential(2),
         .newName = testing::accented(60),
         .failure = std::nullopt,
         .error = std::nullopt,
         .listed = testing::accented(60) + " @1002"},
        {.name = "61 characters",
         .device = credential(2),
         .newName = testing::accented(61),
         .failure = std::nullopt,
         .error = invalidRecord,
         .listed = "Phone 2 @1002"},
        {.name = "only white space",
         .device = credential(2),
         .newName = "   ",
         .failure = std::nullopt,
         .error = invalidRecord,
         .listed = "Phone 2 @1002"},
        {.name = "a line break inside",
         .device = credential(2),
         .newName = "Desk\nPhone",
         .failure = std::nullopt,
         .error = invalidRecord,
         .listed = "Phone 2 @1002"},
        {.name = "a device that is not paired",
         .device = credential(9),
         .newName = "Desk Phone",
         .failure = std::nullopt,
         .error = invalidRecord,
         .listed = "Phone 2 @1002"},
        {.name = "the store is locked",
         .device = credential(2),
         .newName = "Desk Phone",
         .failure = SecretStore::Status::locked,
         .error = storageFailure,
         .listed = "Phone 2 @1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.openInvitation({credential(1), credential(2)});
        const auto published = rig.published.size();
        rig.fakes.secrets->failure = c.failure;
        rig.model->rename(c.device.id(), c.newName);
        rig.context.runPending();
        rig.fakes.secrets->failure = std::nullopt;
        EXPECT_EQ(rig.state().error, c.error);
        const Lines expected{"Phone 1 @1001 (control)", c.listed};
        EXPECT_EQ(devices(rig.state().registration), expected);
        EXPECT_EQ(devices(rig.stored()), expected);
        EXPECT_EQ(devices(rig.model->sessions().registration()), expected);
        // No key changed: nothing waits, the listener and the invitation
        // stay.
        for (std::size_t i = published; i < rig.published.size(); ++i) {
            EXPECT_FALSE(rig.published[i].busy);
        }
        EXPECT_FALSE(rig.listener().cancelled());
        EXPECT_TRUE(rig.state().invite);
    }
}

TEST(PairedDevices, ChoosingTheControlDeviceChangesTheSessionsRoles) {
    PairingRig rig;
    rig.openInvitation({credential(1), credential(2)});
    auto& first = rig.connect(credential(1));
    auto& second = rig.connect(credential(2));

    rig.model->designateHost(credential(2).id());
    rig.context.runPending();
    EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 1 @1001", "Phone 2 @1002 (control)"}));
    EXPECT_EQ(devices(rig.state().registration), devices(rig.stored()));
    EXPECT_EQ(first.welcome().role, SessionRole::observer);
    EXPECT_EQ(second.welcome().role, SessionRole::controller);
    EXPECT_FALSE(first.closed());
    EXPECT_FALSE(rig.listener().cancelled());
    EXPECT_TRUE(rig.state().invite);

    // The control device again: stored as it is, and no session is told.
    const auto welcomes = first.welcomes.size() + second.welcomes.size();
    rig.model->designateHost(credential(2).id());
    rig.context.runPending();
    EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 1 @1001", "Phone 2 @1002 (control)"}));
    EXPECT_EQ(first.welcomes.size() + second.welcomes.size(), welcomes);
    EXPECT_FALSE(rig.state().error);

    struct Case {
        const char* name;
        DeviceCredential device;
        std::optional<SecretStore::Status> failure;
        std::string error;
    };
    const Case failures[] = {
        {.name = "a device that is not paired",
         .device = credential(9),
         .failure = std::nullopt,
         .error = invalidRecord},
        {.name = "the store is locked",
         .device = credential(1),
         .failure = SecretStore::Status::locked,
         .error = storageFailure},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        rig.model->clearError();
        rig.fakes.secrets->failure = c.failure;
        rig.model->designateHost(c.device.id());
        rig.context.runPending();
        rig.fakes.secrets->failure = std::nullopt;
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_EQ(devices(rig.state().registration), (Lines{"Phone 1 @1001", "Phone 2 @1002 (control)"}));
        EXPECT_EQ(second.welcome().role, SessionRole::controller);
    }
}

} // namespace
} // namespace halvorine
