#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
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
using Bus = std::unique_ptr<GDBusConnection, Unref>;

// A connection of the test's own to the private session bus; null (and a
// failed test) when the bus cannot be reached.
Bus connect(const std::string& busAddress) {
    GError* error = nullptr;
    Bus bus(g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return bus;
}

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
        bus_ = connect(busAddress);
        if (!bus_) {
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

    Bus bus_;
    std::string path_;
};

// A Secret Service that answers with errors, or not at all: it owns a bus
// name of its own on the private session bus, which libsecret is pointed at
// through SECRET_SERVICE_BUS_NAME for as long as this lives. It opens plain
// sessions when asked to and fails every other call with `errorName`, so a
// store gets as far as its first real request; without an error name it
// leaves those calls unanswered, as a hung keyring does.
//
// With `emptyUntilCreate` it plays an empty, unlocked keyring instead (its
// default collection holds nothing) up to the moment it is asked to create an
// item, which it never answers.
class FailingSecretService {
  public:
    FailingSecretService(const std::string& busAddress, std::optional<std::string> errorName,
                         bool opensSessions, bool emptyUntilCreate = false)
        : errorName_(std::move(errorName)), opensSessions_(opensSessions),
          emptyUntilCreate_(emptyUntilCreate) {
        const char* previous = std::getenv(nameVariable);
        previousName_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(nameVariable, name_.c_str(), 1);

        bus_ = connect(busAddress);
        if (!bus_) {
            return;
        }
        // Runs on the connection's worker thread, so no main loop is needed.
        filter_ = g_dbus_connection_add_filter(bus_.get(), &FailingSecretService::answer, this, nullptr);
        GError* error = nullptr;
        const Variant owned(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        if (!owned) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        guint32 reply = 0;
        g_variant_get(owned.get(), "(u)", &reply);
        EXPECT_EQ(reply, 1u) << "not the primary owner of " << name_;
    }
    FailingSecretService(const FailingSecretService&) = delete;
    FailingSecretService& operator=(const FailingSecretService&) = delete;

    ~FailingSecretService() {
        if (bus_) {
            g_dbus_connection_remove_filter(bus_.get(), filter_);
            g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
        }
        if (previousName_) {
            ::setenv(nameVariable, previousName_->c_str(), 1);
        } else {
            ::unsetenv(nameVariable);
        }
    }

    // Sessions opened, and whether an item was asked for.
    int sessionsOpened() const { return sessionsOpened_; }
    bool askedToCreate() const { return askedToCreate_; }

  private:
    static constexpr const char* nameVariable = "SECRET_SERVICE_BUS_NAME";

    static GDBusMessage* answer(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        const auto* self = static_cast<const FailingSecretService*>(data);
        if (GDBusMessage* reply = self->replyTo(message)) {
            g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
        }
        g_object_unref(message);
        return nullptr;
    }

    static constexpr const char* collectionPath = "/org/freedesktop/secrets/collection/empty";

    // The answers of an empty keyring; none for a call it does not answer.
    GDBusMessage* emptyKeyringReplyTo(GDBusMessage* call) const {
        const std::string member = g_dbus_message_get_member(call);
        GDBusMessage* reply = nullptr;
        if (member == "GetAll") {
            const gchar* interface = nullptr;
            g_variant_get(g_dbus_message_get_body(call), "(&s)", &interface);
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            if (g_strcmp0(interface, "org.freedesktop.Secret.Collection") == 0) {
                g_variant_builder_add(&properties, "{sv}", "Items", g_variant_new_objv(nullptr, 0));
                g_variant_builder_add(&properties, "{sv}", "Label", g_variant_new_string("Empty"));
                g_variant_builder_add(&properties, "{sv}", "Locked", g_variant_new_boolean(FALSE));
                g_variant_builder_add(&properties, "{sv}", "Created", g_variant_new_uint64(0));
                g_variant_builder_add(&properties, "{sv}", "Modified", g_variant_new_uint64(0));
            } else {
                const gchar* const collections[] = {collectionPath};
                g_variant_builder_add(&properties, "{sv}", "Collections", g_variant_new_objv(collections, 1));
            }
            reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &properties));
        } else if (member == "SearchItems") {
            reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0),
                                                         g_variant_new_objv(nullptr, 0)));
        } else if (member == "ReadAlias") {
            reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, g_variant_new("(o)", collectionPath));
        } else if (member == "CreateItem") {
            askedToCreate_ = true;
        }
        return reply;
    }

    GDBusMessage* replyTo(GDBusMessage* call) const {
        if (opensSessions_ && g_strcmp0(g_dbus_message_get_member(call), "OpenSession") == 0) {
            const gchar* algorithm = nullptr;
            g_variant_get(g_dbus_message_get_body(call), "(&sv)", &algorithm, nullptr);
            if (g_strcmp0(algorithm, "plain") != 0) {
                // libsecret then falls back to a plain session.
                return g_dbus_message_new_method_error_literal(
                    call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
            }
            ++sessionsOpened_;
            GDBusMessage* reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, g_variant_new("(vo)", g_variant_new_string(""),
                                                         "/org/freedesktop/secrets/session/s1"));
            return reply;
        }
        if (emptyUntilCreate_) {
            return emptyKeyringReplyTo(call);
        }
        if (!errorName_) {
            return nullptr;
        }
        return g_dbus_message_new_method_error_literal(call, errorName_->c_str(), "failing on purpose");
    }

    const std::string name_ = "app.halvorine.test.Failing.x" + Uuid::random().lowerText().substr(0, 8);
    const std::optional<std::string> errorName_;
    const bool opensSessions_;
    const bool emptyUntilCreate_;
    // Written on the connection's worker thread.
    mutable std::atomic<int> sessionsOpened_ = 0;
    mutable std::atomic<bool> askedToCreate_ = false;
    std::optional<std::string> previousName_;
    Bus bus_;
    guint filter_ = 0;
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

    // A write creates the item when there is none, and replaces it after.
    const std::string written = account + "-written";
    ASSERT_EQ(store.write(testService, written, bytesOf("three")), Status::ok);
    EXPECT_EQ(store.read(testService, written).data, bytesOf("three"));
    ASSERT_EQ(store.write(testService, written, bytesOf("four")), Status::ok);
    EXPECT_EQ(store.read(testService, written).data, bytesOf("four"));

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
    EXPECT_EQ(store.write(testService, account, bytesOf("new")), Status::locked);
    EXPECT_EQ(store.write(testService, neverStored, bytesOf("new")), Status::locked);

    try {
        VemoKeychain::load<HostRegistration>(store, neverStored);
        ADD_FAILURE() << "a locked keyring read as nothing stored";
    } catch (const RegistrationError& e) {
        EXPECT_EQ(e.code(), RegistrationError::Code::storage);
    }
}

// A service that is there but answers with an error other than "locked"
// cannot say whether the item exists: a storage error, never notFound, and
// never "unavailable" either, which would send the user looking for a
// missing service.
TEST_F(SecretServiceStoreTest, ServiceThatAnswersWithAnErrorFails) {
    struct Case {
        const char* errorName;
        bool opensSessions;
    };
    const Case cases[] = {
        {.errorName = "org.freedesktop.DBus.Error.AccessDenied", .opensSessions = false},
        {.errorName = "org.freedesktop.DBus.Error.Failed", .opensSessions = true},
        {.errorName = "org.freedesktop.DBus.Error.UnknownMethod", .opensSessions = true},
        {.errorName = "org.freedesktop.Secret.Error.NoSuchObject", .opensSessions = true},
        // A name no library knows arrives as a plain remote error.
        {.errorName = "app.halvorine.test.Error.Broken", .opensSessions = false},
        {.errorName = "app.halvorine.test.Error.Broken", .opensSessions = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.errorName) + (c.opensSessions ? " after a session" : " at once"));
        FailingSecretService failing(busAddress, c.errorName, c.opensSessions);
        SecretServiceStore store;
        EXPECT_EQ(store.read(testService, account).status, Status::failed);
        EXPECT_EQ(store.replace(testService, account, bytesOf("x")), Status::failed);
        EXPECT_EQ(store.create(testService, account, bytesOf("x")), Status::failed);
        EXPECT_EQ(store.write(testService, account, bytesOf("x")), Status::failed);
        try {
            VemoKeychain::load<HostRegistration>(store, account);
            ADD_FAILURE() << "a failing service read as nothing stored";
        } catch (const RegistrationError& e) {
            EXPECT_EQ(e.code(), RegistrationError::Code::storage);
        }
    }
}

// A keyring that holds its name but never answers gets no longer than the
// store's timeout, and its silence is a storage error of its own: never
// "not found", which would have a new registry written over the stored one,
// and never "unavailable", which would send the user looking for a missing
// service.
TEST_F(SecretServiceStoreTest, ServiceThatNeverAnswersIsNotAnsweringNeverNotFound) {
    for (const bool opensSessions : {false, true}) {
        SCOPED_TRACE(opensSessions ? "after a session" : "at once");
        FailingSecretService hung(busAddress, std::nullopt, opensSessions);
        SecretServiceStore store({.collectionPath = {}, .timeout = std::chrono::milliseconds(300)});
        EXPECT_EQ(store.read(testService, account).status, Status::notAnswering);
        EXPECT_EQ(store.replace(testService, account, bytesOf("x")), Status::notAnswering);
        EXPECT_EQ(store.create(testService, account, bytesOf("x")), Status::notAnswering);
        EXPECT_EQ(store.write(testService, account, bytesOf("x")), Status::notAnswering);
        try {
            VemoKeychain::load<HostRegistration>(store, account);
            ADD_FAILURE() << "a keyring that does not answer read as nothing stored";
        } catch (const RegistrationError& e) {
            EXPECT_EQ(e, RegistrationError::storage(static_cast<std::int32_t>(Status::notAnswering)));
        }
    }
}

// A save into a keyring that answers until it is asked to create the item,
// and then falls silent, is one conversation: it waits out the store's
// timeout once, not once for each half of it.
TEST_F(SecretServiceStoreTest, ASaveIsOneConversationWithinOneTimeout) {
    FailingSecretService silentOnCreate(busAddress, std::nullopt, true, true);
    SecretServiceStore store({.collectionPath = {}, .timeout = std::chrono::milliseconds(300)});
    try {
        VemoKeychain::save(store, HostRegistration(Uuid::random(), {}), account);
        ADD_FAILURE() << "a keyring that never created the item took the save";
    } catch (const RegistrationError& e) {
        EXPECT_EQ(e, RegistrationError::storage(static_cast<std::int32_t>(Status::notAnswering)));
    }
    EXPECT_TRUE(silentOnCreate.askedToCreate()) << "the save got as far as creating the item";
    EXPECT_EQ(silentOnCreate.sessionsOpened(), 1);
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
