// Pairing a phone over fakes of the host's ports: the invitation and its
// listener, the one connection it takes, the request and the user's approval,
// the new credential with the session listener made again around it, and
// every way an attempt ends.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "pairing_rig.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;
using testing::deviceID;
using testing::devices;
using testing::PairingRig;
using Lines = std::vector<std::string>;

const std::string preparing = "Preparing QR code…";
const std::string scan = "Scan this QR code on your iPhone.";
const std::string approve = "Approve pairing again on this computer.";
const std::string saving = "Saving pairing information on your iPhone…";
const std::string paired = "Paired. Connect from your iPhone.";
const std::string canceled = "Pairing was canceled. Open a new QR code to try again.";
const std::string expired = "This QR code has expired. Open a new one on this computer.";
const std::string prepareFailure = "Could not prepare a pairing QR code. Try again.";
const std::string invalidRecord = "Could not read pairing information. Reopen the app and try again.";
// A keyring that would not store says which state it is in.
const std::string storageFailure =
    "Your keyring is locked. Unlock it in your desktop's keyring, then try again.";
const std::string networkFailure = "Check your network connection, then try again.";

RegistrationRequest newPhone(int n = 7, std::string name = "New Phone") {
    return RegistrationRequest(deviceID(n), std::move(name));
}

std::vector<ServiceRecord> pairingAdvertisements(const testing::FakeServiceAdvertiser& advertiser) {
    std::vector<ServiceRecord> records;
    for (const ServiceRecord& record : advertiser.live()) {
        if (record.type == VemoService::pairingType) {
            records.push_back(record);
        }
    }
    return records;
}

TEST(Pairing, OpensOnlyWhileRunningIdleAndWithARegistry) {
    struct Case {
        const char* name;
        std::function<void(PairingRig&)> setUp;
    };
    const Case cases[] = {
        {.name = "before hosting starts", .setUp = [](PairingRig& rig) { rig.create(); }},
        {.name = "while a start waits for its listener",
         .setUp =
             [](PairingRig& rig) {
                 rig.create();
                 rig.model->start([] {});
                 rig.context.runPending();
                 ASSERT_TRUE(rig.state().busy);
             }},
        {.name = "without a registry",
         .setUp =
             [](PairingRig& rig) {
                 rig.fakes.secrets->failure = SecretStore::Status::locked;
                 rig.create();
                 rig.fakes.secrets->failure = std::nullopt;
                 rig.start();
             }},
        {.name = "after a stop",
         .setUp =
             [](PairingRig& rig) {
                 rig.create();
                 rig.startListening();
                 rig.stop();
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.pair({credential(1)});
        c.setUp(rig);
        const auto published = rig.published.size();
        rig.model->openPairing();
        rig.context.runPending();
        EXPECT_TRUE(rig.fakes.pairingListeners->listeners.empty());
        EXPECT_EQ(rig.state().pairingMessage, "");
        EXPECT_EQ(rig.published.size(), published) << "nothing changes, nothing is said";
    }
}

TEST(Pairing, PublishesTheInvitationOnceItsListenerIsReadyAndExpiresItOnTheTick) {
    PairingRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    rig.model->openPairing();
    rig.context.runPending();
    EXPECT_EQ(rig.state().pairingMessage, preparing);
    EXPECT_EQ(rig.fakes.pairingListeners->requestedPorts, std::vector<std::uint16_t>{0});
    auto& pairingListener = rig.pairingListener();
    ASSERT_EQ(pairingListener.keys().size(), 1u);
    const Pairing::Key key = pairingListener.keys()[0];
    EXPECT_TRUE(key.identity.starts_with("Halvorine-pair-"));
    EXPECT_TRUE(Pairing::valid(key.secret));

    // A listener that stays waiting keeps the card preparing: nothing times
    // it out.
    rig.fakes.wallClock->date += 600;
    rig.context.advance(600s);
    EXPECT_FALSE(rig.state().invite);
    EXPECT_EQ(rig.state().pairingMessage, preparing);
    EXPECT_TRUE(pairingAdvertisements(*rig.fakes.advertiser).empty());

    const Date readyAt = rig.fakes.wallClock->date;
    pairingListener.becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(rig.state().invite);
    const PairingInvite invite = *rig.state().invite;
    EXPECT_EQ(invite.hostID, testing::hostID);
    EXPECT_EQ(invite.name, "Studio");
    EXPECT_EQ(invite.address, "studio.local");
    EXPECT_EQ(invite.port, pairingListener.port());
    EXPECT_EQ(invite.identity(), key.identity);
    EXPECT_TRUE(invite.secret == key.secret) << "the invitation carries the listener's key";
    EXPECT_EQ(invite.expiresAt, readyAt + 120);
    EXPECT_EQ(rig.state().pairingMessage, scan);
    EXPECT_TRUE(PairingInvite::decode(invite.encoded(), readyAt) == invite) << "the link reads back";
    const auto advertised = pairingAdvertisements(*rig.fakes.advertiser);
    ASSERT_EQ(advertised.size(), 1u);
    EXPECT_EQ(advertised[0].name, "HV-" + invite.sessionID.lowerText());
    EXPECT_EQ(advertised[0].port, invite.port);
    EXPECT_TRUE(advertised[0].txt.empty());

    rig.passSeconds(119);
    EXPECT_TRUE(rig.state().invite);
    rig.passSeconds(1);
    EXPECT_FALSE(rig.state().invite);
    EXPECT_EQ(rig.state().pairingMessage, expired);
    EXPECT_TRUE(pairingListener.cancelled());
    EXPECT_TRUE(pairingAdvertisements(*rig.fakes.advertiser).empty());
    EXPECT_FALSE(rig.listener().cancelled()) << "the session listener goes on";
    EXPECT_TRUE(rig.state().running);
}

TEST(Pairing, OpeningAgainReplacesTheAttempt) {
    PairingRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    rig.model->openPairing();
    rig.context.runPending();
    auto& first = rig.pairingListener();
    rig.model->openPairing();
    rig.context.runPending();
    auto& second = rig.pairingListener();
    ASSERT_NE(&first, &second);
    EXPECT_TRUE(first.cancelled());
    EXPECT_NE(first.keys()[0].identity, second.keys()[0].identity);
    EXPECT_FALSE(first.keys()[0].secret == second.keys()[0].secret) << "a fresh secret";

    first.becomeReady();
    rig.context.runPending();
    EXPECT_FALSE(rig.state().invite) << "the replaced listener's report publishes nothing";
    EXPECT_EQ(rig.state().pairingMessage, preparing);

    second.becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(rig.state().invite);
    EXPECT_EQ(rig.state().invite->identity(), second.keys()[0].identity);
}

TEST(Pairing, AListenerThatCannotBeMadeOrFailsEndsTheAttempt) {
    struct Case {
        const char* name;
        std::function<void(PairingRig&)> obstacle;
    };
    const Case cases[] = {
        {.name = "it cannot be made",
         .obstacle =
             [](PairingRig& rig) {
                 rig.fakes.pairingListeners->refuse = true;
                 rig.model->openPairing();
             }},
        {.name = "it fails before it is ready",
         .obstacle =
             [](PairingRig& rig) {
                 rig.model->openPairing();
                 rig.context.runPending();
                 rig.pairingListener().fail();
             }},
        {.name = "it fails with the invitation open",
         .obstacle =
             [](PairingRig& rig) {
                 rig.model->openPairing();
                 rig.context.runPending();
                 rig.pairingListener().becomeReady();
                 rig.context.runPending();
                 ASSERT_TRUE(rig.state().invite);
                 rig.pairingListener().fail();
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.pair({credential(1)});
        rig.create();
        rig.startListening();
        c.obstacle(rig);
        rig.context.runPending();
        EXPECT_EQ(rig.state().error, prepareFailure);
        EXPECT_EQ(rig.state().pairingMessage, "") << "no step of the closed attempt stays";
        EXPECT_FALSE(rig.state().invite);
        EXPECT_TRUE(pairingAdvertisements(*rig.fakes.advertiser).empty());
        for (const auto& listener : rig.fakes.pairingListeners->listeners) {
            EXPECT_TRUE(listener->cancelled());
        }
        EXPECT_TRUE(rig.state().running) << "hosting goes on";
    }
}

TEST(Pairing, ANewPhoneIsStoredKeyedAndThenAdmitted) {
    PairingRig rig;
    const PairingInvite invite = rig.openInvitation({credential(1)});
    auto& oldListener = rig.listener();
    const auto sessionListeners = rig.fakes.sessionListeners->listeners.size();
    const Date now = rig.fakes.wallClock->date;

    auto& phone = rig.pairingPhone(newPhone());
    // Stored and published at once; the phone hears nothing until the
    // session listener holds its key.
    EXPECT_EQ(devices(rig.stored()),
              (Lines{"Phone 1 @1001 (control)", "New Phone @" + std::to_string(long(now))}));
    EXPECT_EQ(devices(rig.state().registration), devices(rig.stored()));
    EXPECT_TRUE(rig.model->sessions().registration() == *rig.state().registration);
    EXPECT_TRUE(rig.state().busy);
    EXPECT_FALSE(rig.state().running);
    EXPECT_TRUE(oldListener.cancelled());
    ASSERT_EQ(rig.fakes.sessionListeners->listeners.size(), sessionListeners + 1);
    EXPECT_EQ(testing::identities(rig.listener()),
              (Lines{credential(1).identity(), DeviceCredential(deviceID(7), "x", "", 0).identity()}));
    EXPECT_FALSE(phone.record);

    rig.finishRestart();
    ASSERT_TRUE(phone.record);
    const RegisteredMac& record = *phone.record;
    EXPECT_EQ(record.id(), testing::hostID);
    EXPECT_EQ(record.name, "Studio");
    EXPECT_EQ(record.address, "studio.local");
    EXPECT_EQ(record.credential().id(), deviceID(7));
    EXPECT_EQ(record.credential().name(), "New Phone");
    EXPECT_EQ(record.credential().createdAt(), now);
    EXPECT_TRUE(Pairing::valid(record.credential().secret()));
    EXPECT_FALSE(record.credential().secret() == invite.secret);
    EXPECT_TRUE(rig.stored()->devices().back() == record.credential()) << "the phone holds what is stored";
    EXPECT_TRUE(
        testing::holdsKey(rig.listener(), record.credential().identity(), record.credential().secret()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : phone.recordJson->items()) {
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Lines{"address", "credential", "id", "name"}));

    // The phone's acknowledgement ends the attempt.
    EXPECT_EQ(rig.pairingMessages(), (Lines{preparing, scan, saving, paired}));
    EXPECT_FALSE(rig.state().invite);
    EXPECT_TRUE(rig.pairingListener().cancelled());
    EXPECT_TRUE(phone.closed());
    EXPECT_FALSE(rig.state().busy);
    EXPECT_TRUE(rig.state().running);
    EXPECT_FALSE(rig.state().error);

    auto& session = rig.connect(record.credential());
    ASSERT_TRUE(session.admitted());
    EXPECT_EQ(session.welcome().role, SessionRole::observer);
    EXPECT_EQ(rig.state().pairingMessage, "") << "connected, the phone has done what the line asked";
}

TEST(Pairing, APhoneThatProvesItsEarlierPairingIsReKeyedInPlace) {
    PairingRig rig;
    rig.pair({credential(1), credential(2, testing::secretB), credential(3)});
    rig.create();
    rig.startListening();
    auto& oldSession = rig.connect(credential(2, testing::secretB));
    ASSERT_TRUE(oldSession.admitted());
    rig.model->openPairing();
    rig.context.runPending();
    rig.pairingListener().becomeReady();
    rig.context.runPending();
    const PairingInvite invite = *rig.state().invite;
    const Date now = rig.fakes.wallClock->date;

    auto& phone = rig.pairingPhone(
        testing::TestPairingPhone::renewal(credential(2, testing::secretB), invite, "Another Name"));
    EXPECT_FALSE(rig.state().registrationApproval) << "a valid proof needs no approval";
    EXPECT_TRUE(oldSession.closed()) << "the old key's session ends";
    rig.finishRestart();

    ASSERT_TRUE(phone.record);
    const DeviceCredential& issued = phone.record->credential();
    EXPECT_EQ(issued.id(), deviceID(2));
    EXPECT_EQ(issued.name(), "Phone 2") << "the name it has here";
    EXPECT_EQ(issued.createdAt(), now) << "the record says when it was issued";
    EXPECT_FALSE(issued.secret() == testing::secretB);
    EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 1 @1001 (control)", "Phone 2 @1002", "Phone 3 @1003"}))
        << "name, place and first pairing date kept";
    EXPECT_TRUE(rig.stored()->devices()[1].secret() == issued.secret());
    EXPECT_FALSE(testing::holdsKey(rig.listener(), issued.identity(), std::string(testing::secretB)));
    EXPECT_TRUE(testing::holdsKey(rig.listener(), issued.identity(), issued.secret()));
    EXPECT_EQ(rig.pairingMessages(), (Lines{preparing, scan, saving, paired}));

    EXPECT_TRUE(rig.connect(issued).admitted());
    EXPECT_FALSE(rig.connect(credential(2, testing::secretB)).admitted());
}

TEST(Pairing, AKnownPhoneWithoutAValidProofWaitsForTheUser) {
    struct Case {
        const char* name;
        // What happens while the approval waits.
        std::function<void(PairingRig&, testing::TestPairingPhone&)> then;
        bool registered;
        std::string message;
    };
    const Case cases[] = {
        {.name = "the user allows",
         .then =
             [](PairingRig& rig, testing::TestPairingPhone&) {
                 rig.model->resolveRegistrationApproval(rig.state().registrationApproval->id, true);
                 rig.context.runPending();
                 rig.finishRestart();
             },
         .registered = true,
         .message = paired},
        {.name = "the user cancels",
         .then =
             [](PairingRig& rig, testing::TestPairingPhone&) {
                 rig.model->resolveRegistrationApproval(rig.state().registrationApproval->id, false);
                 rig.context.runPending();
             },
         .registered = false,
         .message = canceled},
        {.name = "the phone leaves, then the user allows",
         .then =
             [](PairingRig& rig, testing::TestPairingPhone& phone) {
                 const Uuid approval = rig.state().registrationApproval->id;
                 phone.peer->cancel();
                 rig.context.runPending();
                 EXPECT_FALSE(rig.state().registrationApproval) << "gone with the phone";
                 rig.model->resolveRegistrationApproval(approval, true);
                 rig.context.runPending();
             },
         .registered = false,
         .message = ""},
        {.name = "the phone asks again",
         .then =
             [](PairingRig& rig, testing::TestPairingPhone& phone) {
                 phone.peer->send(Wire::Kind::pairRequest, newPhone(2));
                 rig.context.runPending();
             },
         .registered = false,
         .message = ""},
        {.name = "the invitation expires",
         .then = [](PairingRig& rig, testing::TestPairingPhone&) { rig.passSeconds(120); },
         .registered = false,
         .message = expired},
    };
    struct Proof {
        const char* name;
        std::function<RegistrationRequest(const PairingInvite&)> request;
    };
    const Proof proofs[] = {
        {.name = "no proof", .request = [](const PairingInvite&) { return newPhone(2, "Another Name"); }},
        {.name = "a proof made with another secret",
         .request =
             [](const PairingInvite& invite) {
                 return testing::TestPairingPhone::renewal(credential(2, testing::secretA), invite,
                                                           "Another Name");
             }},
    };
    for (const Proof& proof : proofs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(proof.name) + ", " + c.name);
            PairingRig rig;
            const PairingInvite invite = rig.openInvitation({credential(1), credential(2, testing::secretB)});
            const auto before = rig.fakes.secrets->items;
            const auto sessionListeners = rig.fakes.sessionListeners->listeners.size();
            auto& phone = rig.pairingPhone(proof.request(invite));

            ASSERT_TRUE(rig.state().registrationApproval);
            const RegistrationApproval& approval = *rig.state().registrationApproval;
            EXPECT_EQ(approval.deviceID, deviceID(2));
            EXPECT_EQ(approval.name, "Phone 2") << "the registered name, not the requested one";
            EXPECT_EQ(approval.sessionID, invite.sessionID);
            EXPECT_EQ(rig.state().pairingMessage, approve);
            EXPECT_FALSE(rig.state().busy);
            EXPECT_FALSE(phone.record);
            EXPECT_FALSE(phone.closed()) << "the connection waits with the user";
            EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), sessionListeners);

            // Another approval's answer changes nothing.
            rig.model->resolveRegistrationApproval(Uuid::random(), false);
            rig.context.runPending();
            EXPECT_TRUE(rig.state().registrationApproval);

            c.then(rig, phone);
            EXPECT_FALSE(rig.state().registrationApproval);
            EXPECT_FALSE(rig.state().invite);
            EXPECT_EQ(rig.state().pairingMessage, c.message);
            EXPECT_TRUE(phone.closed());
            EXPECT_FALSE(rig.state().busy);
            EXPECT_FALSE(rig.state().error);
            if (c.registered) {
                ASSERT_TRUE(phone.record);
                EXPECT_EQ(phone.record->credential().name(), "Phone 2");
                EXPECT_EQ(devices(rig.stored()), (Lines{"Phone 1 @1001 (control)", "Phone 2 @1002"}));
                EXPECT_TRUE(rig.stored()->devices()[1].secret() == phone.record->credential().secret());
            } else {
                EXPECT_FALSE(phone.record);
                EXPECT_TRUE(rig.fakes.secrets->items == before) << "nothing stored";
                EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), sessionListeners);
            }
        }
    }
}

TEST(Pairing, TakesOneConnectionAtATimeAndOnlyWhileTheInvitationIsValid) {
    PairingRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    rig.model->openPairing();
    rig.context.runPending();
    EXPECT_TRUE(rig.turnedAway(rig.pairingPhone(newPhone()))) << "before the invitation is out";

    rig.pairingListener().becomeReady();
    rig.context.runPending();
    auto& first = rig.pairingPhone(std::nullopt);
    EXPECT_TRUE(first.ready);
    EXPECT_TRUE(rig.turnedAway(rig.pairingPhone(newPhone(8)))) << "while one is taken";
    EXPECT_FALSE(first.closed());

    // The first leaves without asking: the invitation stays for the next.
    first.peer->cancel();
    rig.context.runPending();
    EXPECT_TRUE(rig.state().invite);
    EXPECT_EQ(rig.state().pairingMessage, scan);
    auto& third = rig.pairingPhone(newPhone(9, "Third"));
    rig.finishRestart();
    ASSERT_TRUE(third.record);
    EXPECT_EQ(third.record->credential().name(), "Third");
    EXPECT_EQ(devices(rig.stored()).size(), 2u);
    EXPECT_EQ(rig.state().pairingMessage, paired);
    EXPECT_FALSE(rig.state().error);
}

TEST(Pairing, APhoneAfterTheExpiryIsTurnedAway) {
    PairingRig rig;
    rig.openInvitation();
    // Expired, though the tick has not seen it yet.
    rig.fakes.wallClock->date += 120;
    EXPECT_TRUE(rig.turnedAway(rig.pairingPhone(newPhone())));
    EXPECT_EQ(devices(rig.stored()).size(), 1u);
    EXPECT_EQ(rig.state().pairingMessage, scan) << "refused without a word";
}

TEST(Pairing, AnythingButOneValidRequestClosesTheConnectionAndLeavesTheInvitationOpen) {
    struct Case {
        const char* name;
        std::function<void(testing::TestPairingPhone&)> send;
    };
    const Case cases[] = {
        {.name = "a name of 61 characters",
         .send =
             [](auto& phone) {
                 phone.peer->send(Wire::Kind::pairRequest, newPhone(7, testing::accented(61)));
             }},
        {.name = "a line break in the name",
         .send = [](auto& phone) { phone.peer->send(Wire::Kind::pairRequest, newPhone(7, "New\r\nPhone")); }},
        {.name = "an empty name",
         .send = [](auto& phone) { phone.peer->send(Wire::Kind::pairRequest, newPhone(7, "")); }},
        {.name = "something that is not a request",
         .send =
             [](auto& phone) {
                 phone.peer->send(Wire::Kind::pairRequest, testing::TestPairingPhone::Acknowledgement{});
             }},
        {.name = "an acknowledgement before any record",
         .send =
             [](auto& phone) {
                 phone.peer->send(Wire::Kind::pairAck, testing::TestPairingPhone::Acknowledgement{});
             }},
        {.name = "a message of a session",
         .send =
             [](auto& phone) {
                 phone.peer->send(
                     Wire::Kind::sessionAuthenticate,
                     SessionAuthentication(credential(1), "nonce", SessionAuthentication::sessionPurpose));
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.openInvitation();
        const auto before = rig.fakes.secrets->items;
        auto& phone = rig.pairingPhone(std::nullopt);
        c.send(phone);
        rig.context.runPending();
        EXPECT_TRUE(phone.closed());
        EXPECT_TRUE(rig.state().invite);
        EXPECT_EQ(rig.state().pairingMessage, scan);
        EXPECT_FALSE(rig.state().error);
        EXPECT_TRUE(rig.fakes.secrets->items == before);

        auto& next = rig.pairingPhone(newPhone());
        rig.finishRestart();
        EXPECT_TRUE(next.record) << "the next phone pairs";
    }
}

// Both arrive before the first is decided: neither may be stored for a
// phone that will never get its record.
TEST(Pairing, TwoRequestsOnOneConnectionStoreNothingAndEndTheAttempt) {
    PairingRig rig;
    rig.openInvitation();
    const auto before = rig.fakes.secrets->items;
    auto& phone = rig.pairingPhone(std::nullopt);
    Bytes twice = Wire::encode(Wire::Kind::pairRequest, json::encode(newPhone(7)));
    const Bytes once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    rig.pairingListener().connections().back()->deliver(twice);
    rig.context.runPending();
    EXPECT_TRUE(phone.closed());
    EXPECT_FALSE(phone.record);
    EXPECT_TRUE(rig.fakes.secrets->items == before);
    EXPECT_FALSE(rig.state().invite);
    EXPECT_FALSE(rig.state().busy);
    EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), 1u) << "the session listener was not reopened";
}

TEST(Pairing, TheTwentyFirstPhoneEndsTheAttemptAndStoresNothing) {
    std::vector<DeviceCredential> twenty;
    for (int n = 1; n <= 20; ++n) {
        twenty.push_back(credential(n));
    }
    PairingRig rig;
    rig.openInvitation(twenty);
    const auto before = rig.fakes.secrets->items;
    auto& sessionListener = rig.listener();
    auto& phone = rig.pairingPhone(newPhone(21));
    EXPECT_EQ(rig.state().error, invalidRecord);
    EXPECT_TRUE(phone.closed());
    EXPECT_FALSE(phone.record);
    EXPECT_TRUE(rig.fakes.secrets->items == before);
    EXPECT_EQ(rig.state().registration->devices().size(), 20u);
    EXPECT_FALSE(rig.state().invite);
    EXPECT_TRUE(rig.pairingListener().cancelled());
    EXPECT_EQ(rig.state().pairingMessage, "") << "no QR code to scan any more";
    EXPECT_FALSE(rig.state().busy);
    EXPECT_FALSE(sessionListener.cancelled()) << "no key changed";
}

TEST(Pairing, AFailedStoreOrRestartEndsTheAttempt) {
    struct Case {
        const char* name;
        std::function<void(PairingRig&)> obstacle;
        std::string error;
        bool stored;
    };
    const Case cases[] = {
        {.name = "the store is locked",
         .obstacle = [](PairingRig& rig) { rig.fakes.secrets->failure = SecretStore::Status::locked; },
         .error = storageFailure,
         .stored = false},
        {.name = "the session listener cannot be made again",
         .obstacle = [](PairingRig& rig) { rig.fakes.sessionListeners->refuse = true; },
         .error = networkFailure,
         .stored = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.openInvitation();
        c.obstacle(rig);
        auto& phone = rig.pairingPhone(newPhone());
        rig.fakes.secrets->failure = std::nullopt;
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_TRUE(phone.closed());
        EXPECT_FALSE(phone.record);
        EXPECT_FALSE(rig.state().invite);
        EXPECT_EQ(rig.state().pairingMessage, "") << "no QR code to scan any more";
        EXPECT_FALSE(rig.state().busy);
        const Lines registered = c.stored ? Lines{"Phone 1 @1001 (control)", "New Phone @800000000"}
                                          : Lines{"Phone 1 @1001 (control)"};
        EXPECT_EQ(devices(rig.stored()), registered);
        EXPECT_EQ(devices(rig.state().registration), registered);
        EXPECT_EQ(rig.state().running, !c.stored) << "running only while the old listener was left alone";
    }
}

TEST(Pairing, AnAttemptEndedDuringTheRestartStaysRegisteredButSendsNothing) {
    struct Case {
        const char* name;
        std::function<void(PairingRig&, testing::TestPairingPhone&)> end;
        std::string message;
    };
    const Case cases[] = {
        {.name = "the user closes the card",
         .end =
             [](PairingRig& rig, testing::TestPairingPhone&) {
                 rig.model->closePairing();
                 EXPECT_TRUE(rig.state().busy) << "closing leaves busy alone";
             },
         .message = ""},
        {.name = "the invitation expires",
         .end = [](PairingRig& rig, auto&) { rig.passSeconds(120); },
         .message = expired},
        {.name = "the phone leaves",
         .end =
             [](PairingRig& rig, testing::TestPairingPhone& phone) {
                 phone.peer->cancel();
                 rig.context.runPending();
             },
         .message = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.openInvitation();
        auto& phone = rig.pairingPhone(newPhone());
        ASSERT_TRUE(rig.state().busy);
        c.end(rig, phone);
        rig.context.runPending();
        EXPECT_FALSE(rig.state().invite);
        rig.finishRestart();
        EXPECT_FALSE(phone.record);
        EXPECT_TRUE(phone.closed());
        EXPECT_EQ(rig.state().pairingMessage, c.message);
        EXPECT_FALSE(rig.state().busy);
        EXPECT_TRUE(rig.state().running);
        EXPECT_FALSE(rig.state().error);
        EXPECT_EQ(devices(rig.stored()).size(), 2u) << "the registration stays stored";
    }
}

TEST(Pairing, ShutdownWaitsForThePairingConnectionAndOpensNothingAfter) {
    struct Case {
        const char* name;
        bool request;
    };
    const Case cases[] = {
        {.name = "a phone connected", .request = false},
        {.name = "a registration waiting for the new session listener", .request = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        rig.openInvitation();
        auto& phone = rig.pairingPhone(c.request ? std::optional(newPhone()) : std::nullopt);
        const auto sessionListeners = rig.fakes.sessionListeners->listeners.size();
        bool finished = false;
        rig.model->shutdown([&finished] { finished = true; });
        rig.context.runPending();
        EXPECT_TRUE(finished);
        EXPECT_TRUE(phone.closed());
        EXPECT_TRUE(rig.pairingListener().cancelled());
        EXPECT_TRUE(rig.fakes.advertiser->live().empty());
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), sessionListeners);
        for (const auto& listener : rig.fakes.sessionListeners->listeners) {
            EXPECT_TRUE(listener->cancelled());
        }
        EXPECT_FALSE(rig.state().running);
        EXPECT_FALSE(rig.state().busy) << "the registration learnt that its listener is gone";
        EXPECT_FALSE(rig.state().error) << "a quitting host has nobody to tell";
    }
}

} // namespace
} // namespace halvorine
