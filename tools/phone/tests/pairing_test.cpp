// The phone's half of pairing against the host's half built from the
// Core's records, on in-memory connections and the manual clock: a record
// is acknowledged only once it is kept, and only a record meant for this
// phone from this host is kept at all.
#include "halvorine/core/base/date.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "phone_pairing.hpp"
#include "test_hosts.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace halvorine::phone {
namespace {

using namespace std::chrono_literals;
using ::halvorine::testing::credential;
using ::halvorine::testing::deviceID;
using testing::TestPairingHost;

const Uuid hostID = ::halvorine::testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C");

class PairingRig {
  public:
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    // Phone 2 paired before.
    std::optional<TestPairingHost> hostSide{std::in_place, engine, HostRegistration(hostID, {credential(2)}),
                                            "127.0.0.1", std::uint16_t{4000}};
    TestPairingHost& host = *hostSide;
    std::shared_ptr<PhonePairing> pairing;
    std::vector<RegisteredMac> kept;
    bool keeps = true;
    std::optional<PairingEnd> end;

    // Both ends go, and then the work they queued on the way out runs:
    // left in the queue it would hold them, and the queue through them.
    ~PairingRig() {
        pairing.reset();
        hostSide.reset();
        context.runPending();
    }

    void pair(RegistrationRequest request, bool reachable = true) {
        auto phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
        if (reachable) {
            auto hostSide = std::make_shared<FakeConnection>(context.makeExecutor());
            FakeConnection::link(hostSide, phoneSide);
            host.accept(hostSide);
        }
        pairing = PhonePairing::create(phoneSide, engine, std::move(request), host.invite.hostID,
                                       engine->now() + 130s);
        pairing->onRecord = [this](const RegisteredMac& record) {
            kept.push_back(record);
            return keeps;
        };
        pairing->onEnd = [this](const PairingEnd& e) {
            EXPECT_FALSE(end) << "ended twice";
            end = e;
        };
        pairing->start();
        if (!reachable) {
            phoneSide->fail("Connection refused");
        }
        context.runPending();
    }

    // The renewal proof of a phone that holds `previous` for this host.
    Bytes renewalProof(const DeviceCredential& previous) const {
        return SessionAuthentication(previous, host.invite.sessionID.upperText(),
                                     SessionAuthentication::renewalPurpose)
            .proof;
    }
};

TEST(PhonePairing, ANewPhoneKeepsItsRecordBeforeItAcknowledgesIt) {
    PairingRig rig;
    const Uuid phone = deviceID(5);
    rig.pair(RegistrationRequest(phone, "Desk Phone"));
    ASSERT_TRUE(rig.end);
    EXPECT_EQ(rig.end->kind, PairingEnd::Kind::paired);
    ASSERT_TRUE(rig.host.request);
    EXPECT_EQ(*rig.host.request, RegistrationRequest(phone, "Desk Phone"));

    ASSERT_EQ(rig.kept.size(), 1u);
    const RegisteredMac& record = rig.kept[0];
    EXPECT_EQ(record.id(), hostID);
    EXPECT_EQ(record.credential().id(), phone);
    ASSERT_EQ(rig.host.registration.devices().size(), 2u);
    EXPECT_EQ(rig.host.registration.devices()[1], record.credential()) << "the secret the host holds";
    // The acknowledgement says its piece by arriving: no payload at all.
    EXPECT_EQ(rig.host.acknowledgement, Bytes());
}

TEST(PhonePairing, EndsWithoutAcknowledgingWhatItDidNotKeep) {
    struct Case {
        const char* name;
        std::function<void(PairingRig&)> play;
        PairingEnd::Kind kind;
        std::size_t offered; // records handed to onRecord
    };
    const Case cases[] = {
        {"pairing again with the previous secret's proof",
         [](PairingRig& rig) {
             RegistrationRequest request(deviceID(2), "Phone 2");
             request.renewalProof = rig.renewalProof(credential(2));
             rig.pair(request);
             ASSERT_EQ(rig.kept.size(), 1u);
             EXPECT_NE(rig.kept[0].credential().secret(), credential(2).secret());
             EXPECT_TRUE(rig.host.acknowledgement);
         },
         PairingEnd::Kind::paired, 1},
        {"a host that hangs up as soon as its record is out",
         [](PairingRig& rig) {
             rig.host.hangUpAfterRecord = true;
             rig.pair(RegistrationRequest(deviceID(5), "Desk Phone"));
         },
         PairingEnd::Kind::paired, 1},
        {"pairing again with a proof over another secret waits for approval until the invitation ends",
         [](PairingRig& rig) {
             RegistrationRequest request(deviceID(2), "Phone 2");
             request.renewalProof = rig.renewalProof(credential(2, ::halvorine::testing::secretB));
             rig.pair(request);
             EXPECT_TRUE(rig.host.awaitingApproval);
             rig.context.advance(129s);
             EXPECT_FALSE(rig.end);
             rig.context.advance(1s);
         },
         PairingEnd::Kind::expired, 0},
        {"a record from another host",
         [](PairingRig& rig) {
             rig.host.recordHostID = Uuid::random();
             rig.pair(RegistrationRequest(deviceID(5), "Desk Phone"));
         },
         PairingEnd::Kind::invalid, 0},
        {"a record the phone cannot keep",
         [](PairingRig& rig) {
             rig.keeps = false;
             rig.pair(RegistrationRequest(deviceID(5), "Desk Phone"));
         },
         PairingEnd::Kind::notStored, 1},
        {"a request the host turns down",
         [](PairingRig& rig) { rig.pair(RegistrationRequest(deviceID(5), "two\nlines")); },
         PairingEnd::Kind::refused, 0},
        {"no listener",
         [](PairingRig& rig) { rig.pair(RegistrationRequest(deviceID(5), "Desk Phone"), false); },
         PairingEnd::Kind::unreachable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairingRig rig;
        c.play(rig);
        rig.context.runPending();
        ASSERT_TRUE(rig.end);
        EXPECT_EQ(rig.end->kind, c.kind);
        EXPECT_EQ(rig.kept.size(), c.offered);
        if (c.kind != PairingEnd::Kind::paired) {
            EXPECT_FALSE(rig.host.acknowledgement);
        }
    }
}

} // namespace
} // namespace halvorine::phone
