#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// These run against the GNOME Keyring that scripts/test-services starts on a
// private session bus, never against a user's own keyring: without that
// runner they are skipped.
namespace halvorine {
namespace {

using Status = SecretStore::Status;

constexpr std::string_view testService = "app.halvorine.test";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class SecretServiceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("HALVORINE_SECRET_SERVICE").empty()) {
            GTEST_SKIP() << "no private Secret Service: run under scripts/test-services";
        }
        busAddress = env("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_FALSE(busAddress.empty());
    }

    // Each test works on accounts of its own, so tests can run side by side
    // on the one keyring.
    std::string account = Uuid::random().lowerText();
    std::string busAddress;
};

// A collection of this test's own, so that locking it disturbs no other
// test. Made through the keyring's own interface, which takes the password
// directly instead of prompting for it.
class PrivateCollection {
  public:
    explicit PrivateCollection(const std::string& busAddress) {
        GError* error = nullptr;
        bus_.reset(g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (!bus_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        const Variant opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                    g_variant_new("(sv)", "plain", g_variant_new_string("")));
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        g_variant_get(opened.get(), "(v&o)", &output, &session);
        g_variant_unref(output);

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        const std::string label = "halvorine-test-" + Uuid::random().lowerText();
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.c_str()));
        static const char password[] = "throw-away";
        GVariant* master = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1), "text/plain");
        const Variant created =
            call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
                 g_variant_new("(a{sv}@(oayays))", &properties, master));
        const gchar* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        path_ = path;
    }

    const std::string& path() const { return path_; }

    void lock() {
        const gchar* paths[] = {path_.c_str()};
        const Variant locked = call("org.freedesktop.Secret.Service", "Lock",
                                    g_variant_new("(@ao)", g_variant_new_objv(paths, 1)));
        ASSERT_NE(locked, nullptr);
    }

  private:
    Variant call(const char* interface, const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method, arguments,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return Variant(reply);
    }

    std::unique_ptr<GDBusConnection, Unref> bus_;
    std::string path_;
};

TEST_F(SecretServiceStoreTest, StoresUpdatesAndReadsBackBytes) {
    SecretServiceStore store;
    EXPECT_EQ(store.read(testService, account).status, Status::notFound);
    EXPECT_EQ(store.replace(testService, account, bytesOf("one")), Status::notFound);

    const Bytes binary{0x00, 0xFF, 0x80, '{', 0x00};
    ASSERT_EQ(store.create(testService, account, binary), Status::ok);
    auto read = store.read(testService, account);
    EXPECT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.data, binary);

    ASSERT_EQ(store.replace(testService, account, bytesOf("two")), Status::ok);
    read = store.read(testService, account);
    EXPECT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.data, bytesOf("two"));

    // Items are told apart by both service and account.
    EXPECT_EQ(store.read("app.halvorine.other", account).status, Status::notFound);
    EXPECT_EQ(store.read(testService, account + "-other").status, Status::notFound);
}

TEST_F(SecretServiceStoreTest, RegistrationRoundTripsThroughTheKeychain) {
    SecretServiceStore store;
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, account), std::nullopt);

    HostRegistration registration(Uuid::random(), {});
    for (int n = 0; n < 3; ++n) {
        registration.registerDevice(DeviceCredential(Uuid::random(),
                                                     "Phone \xF0\x9F\x93\xB1 " + std::to_string(n),
                                                     Pairing::generateCode(), 820000000.25 + n));
    }
    VemoKeychain::save(store, registration, account);
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, account), registration);

    registration.revoke(registration.devices().front().id());
    VemoKeychain::save(store, registration, account);
    EXPECT_EQ(VemoKeychain::load<HostRegistration>(store, account), registration);
}

TEST_F(SecretServiceStoreTest, LockedCollectionIsAStorageErrorNeverNotFound) {
    PrivateCollection collection(busAddress);
    ASSERT_FALSE(collection.path().empty());
    SecretServiceStore store({.collectionPath = collection.path()});
    ASSERT_EQ(store.create(testService, account, bytesOf("stored")), Status::ok);
    ASSERT_EQ(store.read(testService, account).data, bytesOf("stored"));

    collection.lock();
    const std::string neverStored = account + "-never";
    EXPECT_EQ(store.read(testService, account).status, Status::locked);
    // With the collection locked we cannot know that nothing is stored.
    EXPECT_EQ(store.read(testService, neverStored).status, Status::locked);
    EXPECT_EQ(store.replace(testService, account, bytesOf("new")), Status::locked);
    EXPECT_EQ(store.create(testService, neverStored, bytesOf("new")), Status::locked);

    try {
        VemoKeychain::load<HostRegistration>(store, neverStored);
        ADD_FAILURE() << "a locked keyring read as nothing stored";
    } catch (const RegistrationError& e) {
        EXPECT_EQ(e.code(), RegistrationError::Code::storage);
    }
}

// A bus without the service, and no bus at all. The session bus connection is
// made once per process, so each case runs in a process of its own.
TEST_F(SecretServiceStoreTest, NoSecretServiceIsAStorageErrorNeverNotFound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bare = env("HALVORINE_BARE_DBUS_ADDRESS");
    ASSERT_FALSE(bare.empty()) << "scripts/test-services starts a bus with nothing on it";
    const std::string nowhere = "unix:path=" + env("HALVORINE_STATE_DIR") + "/no-such-bus";
    for (const std::string& address : {bare, nowhere}) {
        EXPECT_EXIT(
            {
                ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
                SecretServiceStore store;
                bool storageError = false;
                try {
                    VemoKeychain::load<HostRegistration>(store, account);
                } catch (const RegistrationError& e) {
                    storageError = e.code() == RegistrationError::Code::storage;
                }
                const bool unavailable =
                    store.read(testService, account).status == Status::unavailable &&
                    store.replace(testService, account, bytesOf("x")) == Status::unavailable &&
                    store.create(testService, account, bytesOf("x")) == Status::unavailable;
                std::_Exit(storageError && unavailable ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << address;
    }
}

} // namespace
} // namespace halvorine
