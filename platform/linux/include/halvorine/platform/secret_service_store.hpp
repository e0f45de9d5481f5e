#pragma once

#include "halvorine/core/pairing/secret_store.hpp"

#include <chrono>
#include <string>

namespace halvorine {

// The secret store on the freedesktop Secret Service (GNOME Keyring,
// KWallet), through libsecret. Items carry the attributes "service" and
// "account"; new ones go into one collection, normally the default one.
//
// It never prompts: a locked item or collection is reported as `locked`
// rather than unlocked, and "not found" is said only when the search was
// complete, that is when nothing matched and the collection that new items
// go to is there and unlocked. Each operation opens its own service object, so
// a restarted service is picked up without restarting us.
//
// Each operation answers within its timeout: a service that holds its bus
// name but does not answer is `notAnswering`, told apart from a missing one
// (`unavailable`) and a locked one (`locked`), so the user can be told what
// to do about it.
class SecretServiceStore : public SecretStore {
  public:
    struct Options {
        // Object path of the collection new items go to; empty for the
        // collection behind the "default" alias.
        std::string collectionPath;
        // How long one operation, every call of it together, may wait.
        std::chrono::milliseconds timeout = std::chrono::seconds(5);
    };

    SecretServiceStore() = default;
    explicit SecretServiceStore(Options options) : options_(std::move(options)) {}

    ReadResult read(std::string_view service, std::string_view account) override;
    Status replace(std::string_view service, std::string_view account, ByteView data) override;
    Status create(std::string_view service, std::string_view account, ByteView data) override;
    // One conversation, within one timeout, whether it replaces or creates.
    Status write(std::string_view service, std::string_view account, ByteView data) override;

  private:
    Options options_;
};

} // namespace halvorine
