#include "halvorine/core/base/hmac.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace halvorine::testing;

constexpr auto session = SessionAuthentication::sessionPurpose;
constexpr auto renewal = SessionAuthentication::renewalPurpose;

TEST(Hmac, Rfc4231Vectors) {
    struct Case {
        const char* name;
        Bytes key;
        Bytes data;
        const char* mac;
    };
    const Case cases[] = {
        {.name = "1",
         .key = Bytes(20, 0x0b),
         .data = fromHex("4869205468657265"),
         .mac = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {.name = "2",
         .key = fromHex("4a656665"),
         .data = fromHex("7768617420646f2079612077616e7420666f72206e6f7468696e673f"),
         .mac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {.name = "3",
         .key = Bytes(20, 0xaa),
         .data = Bytes(50, 0xdd),
         .mac = "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {.name = "4",
         .key = fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
         .data = Bytes(50, 0xcd),
         .mac = "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {.name = "6 (key longer than a block)",
         .key = Bytes(131, 0xaa),
         .data = fromHex(
             "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204"
             "b6579"
             "204669727374"),
         .mac = "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {.name = "7 (key and data longer than a block)",
         .key = Bytes(131, 0xaa),
         .data = fromHex(
             "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b6"
             "5"
             "7920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e65"
             "65647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320"
             "616c676f726974686d2e"),
         .mac = "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(hmac::sha256(c.key, c.data)), c.mac);
    }
}

// The phone computes the same text byte for byte; these values pin it.
TEST(SessionAuthentication, ProofOverTheAgreedMessage) {
    const DeviceCredential phone(uuid("6f1c2a4e-93b1-4c5d-8e7f-0a1b2c3d4e5f"), "Phone", std::string(secretA),
                                 0);
    const SessionAuthentication answer(phone, "00112233445566778899aabbccddeeff", session);
    EXPECT_EQ(answer.deviceID, phone.id());
    EXPECT_EQ(hex(answer.proof), "d295473f69f163be129241b0614c168b6a3fb29b43c7a2de7c27a6fc0012fc78");
    const SessionAuthentication renewing(phone, "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", renewal);
    EXPECT_EQ(hex(renewing.proof), "80a2d1d071cc3e25ea80d16f8c8869d274d06fad626d85506feb39e1a17323e4");
}

TEST(SessionAuthentication, VerifiesOnlyTheExactProof) {
    const DeviceCredential phone = credential(1);
    const std::string nonce = "00112233445566778899aabbccddeeff";
    const SessionAuthentication good(phone, nonce, session);
    EXPECT_TRUE(good.verifies(phone, nonce, session));

    auto withProof = [&](Bytes proof) { return SessionAuthentication(phone.id(), std::move(proof)); };
    Bytes flipped = good.proof;
    flipped[31] ^= 1;
    Bytes longer = good.proof;
    longer.push_back(0);
    struct Case {
        const char* what;
        SessionAuthentication answer;
        DeviceCredential against;
        std::string challenge;
        std::string_view purpose;
    };
    const Case cases[] = {
        {.what = "session proof checked as renewal",
         .answer = good,
         .against = phone,
         .challenge = nonce,
         .purpose = renewal},
        {.what = "renewal proof checked as session",
         .answer = SessionAuthentication(phone, nonce, renewal),
         .against = phone,
         .challenge = nonce,
         .purpose = session},
        {.what = "nonce in upper case",
         .answer = good,
         .against = phone,
         .challenge = "00112233445566778899AABBCCDDEEFF",
         .purpose = session},
        {.what = "other nonce",
         .answer = good,
         .against = phone,
         .challenge = "00112233445566778899aabbccddeef0",
         .purpose = session},
        {.what = "last bit flipped",
         .answer = withProof(flipped),
         .against = phone,
         .challenge = nonce,
         .purpose = session},
        {.what = "31 bytes",
         .answer = withProof(Bytes(good.proof.begin(), good.proof.end() - 1)),
         .against = phone,
         .challenge = nonce,
         .purpose = session},
        {.what = "33 bytes",
         .answer = withProof(longer),
         .against = phone,
         .challenge = nonce,
         .purpose = session},
        {.what = "empty", .answer = withProof({}), .against = phone, .challenge = nonce, .purpose = session},
        {.what = "other secret",
         .answer = good,
         .against = credential(1, secretB),
         .challenge = nonce,
         .purpose = session},
        // The proof would match this credential's secret, but it names
        // another device.
        {.what = "other device",
         .answer = SessionAuthentication(deviceID(2), good.proof),
         .against = phone,
         .challenge = nonce,
         .purpose = session},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.answer.verifies(c.against, c.challenge, c.purpose));
    }
    // One secret, two phones: the identifier is part of the message.
    EXPECT_NE(SessionAuthentication(credential(2), nonce, session).proof, good.proof);
}

TEST(SessionAuthentication, MessagesDecodeStrictly) {
    const SessionAuthentication answer(credential(1), "00112233445566778899aabbccddeeff", session);
    EXPECT_EQ(json::decode<SessionAuthentication>(json::encode(answer)), answer);
    EXPECT_THROW(json::decode<SessionAuthentication>(asBytes(R"({"deviceID":"not-a-uuid","proof":""})")),
                 json::Error);
    EXPECT_EQ(json::decode<SessionChallenge>(asBytes(R"({"nonce":"abc"})")), SessionChallenge{"abc"});
    EXPECT_THROW(json::decode<SessionChallenge>(asBytes(R"({"nonce":7})")), json::Error);
}

class Authorization : public ::testing::Test {
  protected:
    const Date now = 10000;
    HostRegistration host{uuid("A0000000-0000-4000-8000-000000000001"), {}};
    PairingInvite invite{host.id(),
                         "Desk",
                         "desk.local",
                         50000,
                         uuid("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"),
                         std::string(secretB),
                         now + 120};

    void SetUp() override {
        host.registerDevice(credential(1));
        host.registerDevice(DeviceCredential(deviceID(2), "Old name", std::string(secretA), 7));
    }

    RegistrationRequest request(int device, std::optional<std::string_view> proofPurpose = std::nullopt,
                                std::string_view proofSecret = secretA) const {
        RegistrationRequest r(deviceID(device), "New name");
        if (proofPurpose) {
            r.renewalProof = SessionAuthentication(credential(device, proofSecret),
                                                   invite.sessionID.upperText(), *proofPurpose)
                                 .proof;
        }
        return r;
    }

    std::optional<RegistrationError::Code> failureOf(const RegistrationRequest& r, const PairingInvite& i,
                                                     Date at) const {
        return thrownCode<RegistrationError>([&] { host.authorization(r, i, at); });
    }
};

TEST_F(Authorization, RefusesInvalidRequestsForeignAndExpiredInvitations) {
    PairingInvite foreign = invite;
    foreign.hostID = Uuid::random();
    EXPECT_EQ(failureOf(RegistrationRequest(deviceID(3), ""), invite, now),
              RegistrationError::Code::invalidRecord);
    EXPECT_EQ(failureOf(request(3), foreign, now), RegistrationError::Code::invalidRecord);
    EXPECT_EQ(failureOf(request(3), invite, invite.expiresAt), RegistrationError::Code::expiredInvite);
    EXPECT_EQ(host.authorization(request(3), invite, invite.expiresAt - 0.001).kind(),
              RegistrationAuthorization::Case::authorized);
}

TEST_F(Authorization, NewPhonesPassAndKnownOnesNeedAValidRenewalProof) {
    RegistrationRequest stranger = request(3);
    stranger.renewalProof = Bytes{1, 2, 3}; // never looked at for a new phone
    EXPECT_EQ(host.authorization(stranger, invite, now), RegistrationAuthorization::authorized());
    EXPECT_EQ(host.authorization(request(2, renewal), invite, now), RegistrationAuthorization::authorized());

    struct Case {
        const char* what;
        RegistrationRequest request;
    };
    const Case cases[] = {
        {.what = "no proof", .request = request(2)},
        {.what = "session purpose", .request = request(2, session)},
        {.what = "made with another secret", .request = request(2, renewal, secretB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = host.authorization(c.request, invite, now);
        ASSERT_EQ(result.kind(), RegistrationAuthorization::Case::approvalRequired);
        const RegistrationApproval& approval = *result.approval();
        EXPECT_EQ(approval.deviceID, deviceID(2));
        EXPECT_EQ(approval.name, "Old name");
        EXPECT_EQ(approval.hostID, invite.hostID);
        EXPECT_EQ(approval.sessionID, invite.sessionID);
        EXPECT_EQ(approval.expiresAt, invite.expiresAt);
        EXPECT_EQ(approval.previousSecret, secretA);
        EXPECT_TRUE(approval.permits(c.request, host, invite, now));
    }
    EXPECT_NE(host.authorization(request(2), invite, now).approval()->id,
              host.authorization(request(2), invite, now).approval()->id);
}

TEST_F(Authorization, ApprovalNoLongerPermitsOnceAnythingMoved) {
    const RegistrationApproval approval = *host.authorization(request(2), invite, now).approval();
    auto changedHost = [&](auto change) {
        HostRegistration h = host;
        change(h);
        return h;
    };
    auto changedInvite = [&](auto change) {
        PairingInvite i = invite;
        change(i);
        return i;
    };
    struct Case {
        const char* what;
        RegistrationRequest request;
        HostRegistration host;
        PairingInvite invite;
        Date now;
    };
    const Case cases[] = {
        {.what = "phone removed",
         .request = request(2),
         .host = changedHost([](auto& h) { h.revoke(deviceID(2)); }),
         .invite = invite,
         .now = now},
        {.what = "phone re-keyed",
         .request = request(2),
         .host = changedHost([](auto& h) { h.registerDevice(credential(2, secretB)); }),
         .invite = invite,
         .now = now},
        {.what = "invitation expired",
         .request = request(2),
         .host = host,
         .invite = invite,
         .now = invite.expiresAt},
        {.what = "invitation replaced",
         .request = request(2),
         .host = host,
         .invite = changedInvite([](auto& i) { i.sessionID = Uuid::random(); }),
         .now = now},
        {.what = "expiry moved",
         .request = request(2),
         .host = host,
         .invite = changedInvite([](auto& i) { i.expiresAt += 1; }),
         .now = now},
        {.what = "another registry",
         .request = request(2),
         .host = HostRegistration(Uuid::random(), host.devices()),
         .invite = invite,
         .now = now},
        {.what = "another phone asks", .request = request(1), .host = host, .invite = invite, .now = now},
        {.what = "invalid request",
         .request = RegistrationRequest(deviceID(2), "Line\nbreak"),
         .host = host,
         .invite = invite,
         .now = now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(approval.permits(c.request, c.host, c.invite, c.now));
    }
    // Renaming the phone meanwhile changes nothing that matters.
    EXPECT_TRUE(approval.permits(request(2), changedHost([](auto& h) { h.rename(deviceID(2), "Renamed"); }),
                                 invite, now));
}

} // namespace
} // namespace halvorine
