#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/core/testing/memory_secret_store.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace halvorine::testing;
using Status = SecretStore::Status;

HostRegistration registryOf(int count) {
    HostRegistration r(uuid("A0000000-0000-4000-8000-000000000001"), {});
    for (int n = 1; n <= count; ++n) {
        r.registerDevice(credential(n));
    }
    return r;
}

const std::pair<std::string, std::string> hostItem{"app.halvorine.registration.v1", "host"};

TEST(VemoKeychain, NothingStoredThenCreatedThenUpdatedInPlace) {
    MemorySecretStore store;
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount), std::nullopt);
    VemoKeychain::save(store, registryOf(1), VemoKeychain::hostAccount);
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount), registryOf(1));
    VemoKeychain::save(store, registryOf(2), VemoKeychain::hostAccount);
    ASSERT_EQ(store.items.size(), 1u);
    EXPECT_EQ(json::decode<HostRegistration>(store.items.at(hostItem)), registryOf(2));
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, "other"), std::nullopt);
}

TEST(VemoKeychain, UnreadableContentIsAnInvalidRecord) {
    json::Value tooMany = registryOf(20).toJson();
    tooMany["devices"].push_back(credential(21).toJson());
    const std::string contents[] = {
        R"({"name":"something else"})", tooMany.dump(), "not JSON", "", R"(["devices"])",
    };
    for (const auto& content : contents) {
        MemorySecretStore store;
        store.items[hostItem] = Bytes(content.begin(), content.end());
        EXPECT_EQ(thrownCode<RegistrationError>(
                      [&] { VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount); }),
                  RegistrationError::Code::invalidRecord)
            << content;
    }
}

// A store that cannot answer must never look like an empty one: the caller
// would make a new registry and write it over the stored pairings.
TEST(VemoKeychain, StoreFailuresAreStorageErrorsAndKeepTheItem) {
    for (const Status failure : {Status::locked, Status::unavailable, Status::failed, Status::notAnswering}) {
        MemorySecretStore store;
        VemoKeychain::save(store, registryOf(1), VemoKeychain::hostAccount);
        store.failure = failure;
        try {
            VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount);
            ADD_FAILURE() << "loaded";
        } catch (const RegistrationError& e) {
            EXPECT_EQ(e, RegistrationError::storage(static_cast<std::int32_t>(failure)));
        }
        EXPECT_THROW(VemoKeychain::save(store, registryOf(2), VemoKeychain::hostAccount), RegistrationError);
        store.failure.reset();
        EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount), registryOf(1));
    }
}

TEST(VemoKeychain, RecordThatCannotBeWrittenLeavesTheStoreAlone) {
    MemorySecretStore store;
    VemoKeychain::save(store, registryOf(1), VemoKeychain::hostAccount);
    // The unchecked initialiser is the only way to such a registry.
    const HostRegistration broken(registryOf(1).id(),
                                  {DeviceCredential(deviceID(2), "\xFF\xFE", std::string(secretA), 0)});
    EXPECT_THROW(VemoKeychain::save(store, broken, VemoKeychain::hostAccount), json::Error);
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount), registryOf(1));
}

TEST(VemoService, NamesAndHostIdentifiers) {
    const Uuid id = uuid("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(VemoService::name(id), "HV-1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(VemoService::hostID(VemoService::name(id)), id);
    EXPECT_EQ(VemoService::hostID("HV-1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), id);
    for (const char* text :
         {"hv-1b4e28ba-2fa1-11d2-883f-0016d3cca427", "HV-", "HV-1b4e28ba",
          "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "HV-1b4e28ba-2fa1-11d2-883f-0016d3cca427 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(VemoService::hostID(text), std::nullopt);
    }
}

TEST(VemoService, ValidAddress) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {.text = "desk.local", .valid = true},           {.text = "192.168.1.10", .valid = true},
        {.text = "fe80::1c2d:3e4f%en0", .valid = true},  {.text = std::string(255, 'a'), .valid = true},
        {.text = std::string(256, 'a'), .valid = false}, {.text = "", .valid = false},
        {.text = "desk local", .valid = false},          {.text = "d\xC3\xA9sk.local", .valid = false},
        {.text = "desk/local", .valid = false},          {.text = "desk_local", .valid = false},
        {.text = "[fe80::1]", .valid = false},           {.text = "desk\r\n", .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VemoService::validAddress(c.text), c.valid);
    }
}

} // namespace
} // namespace halvorine
