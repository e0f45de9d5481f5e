#pragma once

#include "halvorine/core/pairing/secret_store.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace halvorine {

// The test double of the secret store: items in memory, and a status to
// answer with instead of working, to stand in for a locked or missing store.
class MemorySecretStore : public SecretStore {
  public:
    ReadResult read(std::string_view service, std::string_view account) override;
    Status replace(std::string_view service, std::string_view account, ByteView data) override;
    Status create(std::string_view service, std::string_view account, ByteView data) override;

    // While set, every operation answers with this status and changes nothing.
    std::optional<Status> failure;
    // What was stored, as the store holds it.
    std::map<std::pair<std::string, std::string>, Bytes> items;
};

} // namespace halvorine
