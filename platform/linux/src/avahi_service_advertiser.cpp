#include "halvorine/platform/avahi_service_advertiser.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <set>
#include <string>

namespace halvorine {
namespace {

// One announced service. Touched only with the poll's lock held, or from the
// poll thread, where Avahi calls us with that lock held.
struct Entry {
    ServiceRecord record;
    // What we announce: the record's name until a collision renames it.
    std::string name;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceAdvertiser::State* owner = nullptr;
};

} // namespace

struct AvahiServiceAdvertiser::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    std::set<Entry*> entries;
    // Inside avahi_client_new, which cleans up itself when it fails.
    bool connecting = false;

    State() {
        poll = avahi_threaded_poll_new();
        if (!poll) {
            return;
        }
        connect();
        avahi_threaded_poll_start(poll);
    }

    ~State() {
        if (!poll) {
            return;
        }
        avahi_threaded_poll_stop(poll);
        if (client) {
            avahi_client_free(client);
        }
        avahi_threaded_poll_free(poll);
    }

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void connect() {
        int error = 0;
        connecting = true;
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &State::onClient, this,
                                  &error);
        connecting = false;
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<State*>(self)->clientChanged(client, state);
    }

    void clientChanged(AvahiClient* changed, AvahiClientState state) {
        // Called from inside avahi_client_new too, before it has returned
        // the client to us.
        client = changed;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            for (Entry* entry : entries) {
                publish(*entry);
            }
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is changing: the daemon wants everything
            // announced again once it runs under the new one.
            for (Entry* entry : entries) {
                if (entry->group) {
                    avahi_entry_group_reset(entry->group);
                }
            }
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away. Freeing the client frees its groups;
            // a new one waits for the daemon to come back.
            for (Entry* entry : entries) {
                entry->group = nullptr;
            }
            client = nullptr;
            if (!connecting) {
                avahi_client_free(changed);
                connect();
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* entry) {
        if (state != AVAHI_ENTRY_GROUP_COLLISION) {
            return;
        }
        auto* announced = static_cast<Entry*>(entry);
        announced->owner->rename(*announced);
    }

    static bool collides(int error) { return error == AVAHI_ERR_COLLISION; }

    static bool takeAlternative(Entry& entry) {
        char* alternative = avahi_alternative_service_name(entry.name.c_str());
        if (!alternative) {
            return false;
        }
        entry.name = alternative;
        avahi_free(alternative);
        return true;
    }

    // Another host on the network announced the name first.
    void rename(Entry& entry) {
        if (takeAlternative(entry)) {
            avahi_entry_group_reset(entry.group);
            publish(entry);
        }
    }

    void publish(Entry& entry) {
        if (!client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) {
            return;
        }
        if (!entry.group) {
            entry.group = avahi_entry_group_new(client, &State::onGroup, &entry);
            if (!entry.group) {
                return;
            }
        }
        if (!avahi_entry_group_is_empty(entry.group)) {
            return;
        }
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : entry.record.txt) {
            txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        }
        // A name this daemon already announces for someone else is refused
        // at once instead of through the group's state: rename and try
        // again, a bounded number of times.
        int added = AVAHI_ERR_COLLISION;
        for (int attempt = 0; attempt < 100 && collides(added); ++attempt) {
            added = avahi_entry_group_add_service_strlst(
                entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                entry.name.c_str(), entry.record.type.c_str(), nullptr, nullptr, entry.record.port, txt);
            if (collides(added) && !takeAlternative(entry)) {
                break;
            }
        }
        avahi_string_list_free(txt);
        if (added == AVAHI_OK) {
            avahi_entry_group_commit(entry.group);
        }
    }
};

namespace {

class AvahiAdvertisement : public ServiceAdvertiser::Advertisement {
  public:
    AvahiAdvertisement(std::shared_ptr<AvahiServiceAdvertiser::State> state, const ServiceRecord& record)
        : state_(std::move(state)), entry_{.record = record, .name = record.name, .owner = state_.get()} {
        if (!state_->poll) {
            return;
        }
        avahi_threaded_poll_lock(state_->poll);
        state_->entries.insert(&entry_);
        state_->publish(entry_);
        avahi_threaded_poll_unlock(state_->poll);
    }

    AvahiAdvertisement(const AvahiAdvertisement&) = delete;
    AvahiAdvertisement& operator=(const AvahiAdvertisement&) = delete;

    ~AvahiAdvertisement() override {
        if (!state_->poll) {
            return;
        }
        avahi_threaded_poll_lock(state_->poll);
        state_->entries.erase(&entry_);
        if (entry_.group) {
            avahi_entry_group_free(entry_.group);
        }
        avahi_threaded_poll_unlock(state_->poll);
    }

  private:
    std::shared_ptr<AvahiServiceAdvertiser::State> state_;
    Entry entry_;
};

} // namespace

AvahiServiceAdvertiser::AvahiServiceAdvertiser() : state_(std::make_shared<State>()) {}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() = default;

std::unique_ptr<ServiceAdvertiser::Advertisement>
AvahiServiceAdvertiser::advertise(const ServiceRecord& record) {
    return std::make_unique<AvahiAdvertisement>(state_, record);
}

} // namespace halvorine
