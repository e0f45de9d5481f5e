#include "halvorine/platform/secret_service_store.hpp"

#include "glib_handles.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace halvorine {
namespace {

using Status = SecretStore::Status;

const SecretSchema schema = {
    "app.halvorine.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// What went wrong, as one of the store's statuses. Never `notFound`: an
// error is never an answer about the item.
Status statusOf(const GError* error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Status::locked;
    }
    // The bus gave up waiting for the service's answer.
    if ((error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT)) ||
        (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT)) {
        return Status::notAnswering;
    }
    // GIO's errors are about reaching the bus, except the one that carries a
    // remote error whose name nobody registered: the service answered.
    if ((error->domain == G_IO_ERROR && error->code != G_IO_ERROR_DBUS_ERROR) ||
        (error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
          error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
          error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
          error->code == G_DBUS_ERROR_NO_SERVER))) {
        return Status::unavailable;
    }
    return Status::failed;
}

// Cancels the calls made with its cancellable once `bound` has passed,
// unless it is destroyed first. libsecret's calls would otherwise wait for
// D-Bus's own timeout, 25 seconds, on a service that holds its name but does
// not answer.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds bound)
        : cancellable_(g_cancellable_new()), timer_([this, bound] { wait(bound); }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        changed_.notify_one();
        timer_.join();
    }

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool passed() const {
        const std::lock_guard lock(mutex_);
        return passed_;
    }

  private:
    void wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, bound, [this] { return over_; })) {
            passed_ = true;
            lock.unlock();
            g_cancellable_cancel(cancellable_.get());
        }
    }

    glib::Object<GCancellable> cancellable_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool over_ = false;
    bool passed_ = false;
    std::thread timer_;
};

glib::HashTable attributes(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    return glib::HashTable(
        secret_attributes_build(&schema, "service", s.c_str(), "account", a.c_str(), nullptr));
}

// One conversation with the Secret Service: a fresh service object and the
// calls of one operation, all of them within one deadline.
class Conversation {
  public:
    explicit Conversation(const SecretServiceStore::Options& options)
        : options_(options), deadline_(options.timeout) {}

    // False, with `status` set, when there is no service to talk to.
    bool open() {
        GError* raw = nullptr;
        // A service object of our own rather than libsecret's shared one, so
        // that a service that restarted or appeared since is seen afresh.
        SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                          SECRET_SERVICE_OPEN_SESSION, cancellable(), &raw);
        if (!service) {
            return fail(raw);
        }
        service_.reset(service);
        // A proxy to a name nobody owns can be made without complaint; the
        // service must be there for any answer to count.
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        if (!owner) {
            status = Status::unavailable;
            return false;
        }
        g_free(owner);
        return true;
    }

    // Every matching item, locked or not; secrets loaded for unlocked ones.
    std::optional<glib::ObjectList> search(std::string_view service, std::string_view account,
                                           bool withSecrets) {
        GError* raw = nullptr;
        const auto query = attributes(service, account);
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                          (withSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        GList* found =
            secret_service_search_sync(service_.get(), &schema, query.get(), flags, cancellable(), &raw);
        if (raw) {
            g_list_free_full(found, g_object_unref);
            fail(raw);
            return std::nullopt;
        }
        return glib::ObjectList(found);
    }

    // The collection new items go to, when it is there and unlocked.
    glib::Object<SecretCollection> writableCollection() {
        GError* raw = nullptr;
        SecretCollection* collection = nullptr;
        if (options_.collectionPath.empty()) {
            collection = secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, cancellable(), &raw);
        } else {
            collection = collectionAt(options_.collectionPath, &raw);
        }
        if (!collection) {
            if (raw) {
                fail(raw);
            } else {
                status = Status::unavailable; // no default collection
            }
            return glib::Object<SecretCollection>(nullptr);
        }
        glib::Object<SecretCollection> owned(collection);
        if (secret_collection_get_locked(collection)) {
            status = Status::locked;
            return glib::Object<SecretCollection>(nullptr);
        }
        return owned;
    }

    // Gives every item the secret; false, with `status` set, when one
    // could not take it.
    bool setSecret(GList* items, SecretValue* value) {
        for (GList* i = items; i; i = i->next) {
            GError* raw = nullptr;
            if (!secret_item_set_secret_sync(SECRET_ITEM(i->data), value, cancellable(), &raw)) {
                return fail(raw);
            }
        }
        return true;
    }

    bool createItem(SecretCollection* collection, GHashTable* query, const std::string& label,
                    SecretValue* value) {
        GError* raw = nullptr;
        // Replacing keeps one item per account even if two writers race.
        SecretItem* item = secret_item_create_sync(collection, &schema, query, label.c_str(), value,
                                                   SECRET_ITEM_CREATE_REPLACE, cancellable(), &raw);
        if (!item) {
            return fail(raw);
        }
        g_object_unref(item);
        return true;
    }

    // Why the last step failed.
    Status status = Status::failed;

  private:
    // The collection with this object path, or none.
    SecretCollection* collectionAt(const std::string& path, GError** error) {
        if (!secret_service_load_collections_sync(service_.get(), cancellable(), error)) {
            return nullptr;
        }
        const glib::ObjectList all(secret_service_get_collections(service_.get()));
        for (GList* i = all.get(); i; i = i->next) {
            if (path == g_dbus_proxy_get_object_path(G_DBUS_PROXY(i->data))) {
                return SECRET_COLLECTION(g_object_ref(i->data));
            }
        }
        return nullptr;
    }

    GCancellable* cancellable() const { return deadline_.cancellable(); }

    bool fail(GError* raw) {
        const glib::Error error(raw);
        // Whatever a call says once we cancelled it, the service did not
        // answer in time.
        status = deadline_.passed() ? Status::notAnswering : raw ? statusOf(raw) : Status::failed;
        return false;
    }

    const SecretServiceStore::Options& options_;
    const Deadline deadline_;
    glib::Object<SecretService> service_{nullptr};
};

bool anyLocked(GList* items) {
    for (GList* i = items; i; i = i->next) {
        if (secret_item_get_locked(SECRET_ITEM(i->data))) {
            return true;
        }
    }
    return false;
}

glib::SecretValuePtr valueOf(ByteView data) {
    return glib::SecretValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                                 static_cast<gssize>(data.size()),
                                                 "application/octet-stream"));
}

} // namespace

SecretStore::ReadResult SecretServiceStore::read(std::string_view service, std::string_view account) {
    Conversation c(options_);
    if (!c.open()) {
        return {c.status, {}};
    }
    auto items = c.search(service, account, true);
    if (!items) {
        return {c.status, {}};
    }
    if (anyLocked(items->get())) {
        return {Status::locked, {}};
    }
    if (!*items) {
        // Nothing matched. That is an answer only when the collection we
        // would write to could have shown us an item.
        if (!c.writableCollection()) {
            return {c.status, {}};
        }
        return {Status::notFound, {}};
    }
    // Several clients may have stored one item each; the newest wins.
    SecretItem* newest = nullptr;
    for (GList* i = items->get(); i; i = i->next) {
        auto* item = SECRET_ITEM(i->data);
        if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) {
            newest = item;
        }
    }
    const glib::SecretValuePtr value(secret_item_get_secret(newest));
    if (!value) {
        return {Status::failed, {}};
    }
    gsize size = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &size));
    return {Status::ok, Bytes(bytes, bytes + size)};
}

namespace {

// The calls of a replace in the conversation `c`; `notFound` when no item
// matched.
Status replaceIn(Conversation& c, std::string_view service, std::string_view account, ByteView data) {
    auto items = c.search(service, account, false);
    if (!items) {
        return c.status;
    }
    if (anyLocked(items->get())) {
        return Status::locked;
    }
    if (!*items) {
        if (!c.writableCollection()) {
            return c.status;
        }
        return Status::notFound;
    }
    // Every copy gets the new data, so no stale one can be read later.
    const auto value = valueOf(data);
    return c.setSecret(items->get(), value.get()) ? Status::ok : c.status;
}

Status createIn(Conversation& c, std::string_view service, std::string_view account, ByteView data) {
    const auto collection = c.writableCollection();
    if (!collection) {
        return c.status;
    }
    const auto query = attributes(service, account);
    const std::string label = "Halvorine: " + std::string(service) + " (" + std::string(account) + ")";
    const auto value = valueOf(data);
    return c.createItem(collection.get(), query.get(), label, value.get()) ? Status::ok : c.status;
}

} // namespace

SecretStore::Status SecretServiceStore::replace(std::string_view service, std::string_view account,
                                                ByteView data) {
    Conversation c(options_);
    return c.open() ? replaceIn(c, service, account, data) : c.status;
}

SecretStore::Status SecretServiceStore::create(std::string_view service, std::string_view account,
                                               ByteView data) {
    Conversation c(options_);
    return c.open() ? createIn(c, service, account, data) : c.status;
}

// A save is both halves: in one conversation they share its deadline, so a
// keyring that stops answering half way is reported after the timeout, not
// after two.
SecretStore::Status SecretServiceStore::write(std::string_view service, std::string_view account,
                                              ByteView data) {
    Conversation c(options_);
    if (!c.open()) {
        return c.status;
    }
    const Status status = replaceIn(c, service, account, data);
    return status == Status::notFound ? createIn(c, service, account, data) : status;
}

} // namespace halvorine
