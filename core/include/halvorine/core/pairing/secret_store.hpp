#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstdint>
#include <string_view>

namespace halvorine {

// A secure item store: items found by service and account, each holding one
// blob. The one rule every adapter must keep: `notFound` means the item
// really does not exist. A store that cannot tell (locked, unreachable,
// failing) answers with another status, or a caller would take it as "never
// paired" and write a fresh registry over the stored one.
class SecretStore {
  public:
    enum class Status : std::int32_t {
        ok = 0,
        notFound = 1,
        // The item or the collection that would hold it is locked.
        locked = 2,
        // No store to talk to: no service, no bus, no collection.
        unavailable = 3,
        // The store refused or failed the operation.
        failed = 4,
        // The store is there but gave no answer in time. It may still carry
        // the operation out later.
        notAnswering = 5,
    };

    struct ReadResult {
        Status status = Status::failed;
        Bytes data; // only with `ok`
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(std::string_view service, std::string_view account) = 0;
    // Replaces the data of an existing item; `notFound` when there is none.
    virtual Status replace(std::string_view service, std::string_view account, ByteView data) = 0;
    // Creates the item, readable by this user only.
    virtual Status create(std::string_view service, std::string_view account, ByteView data) = 0;
    // Replaces the item's data, or creates the item when there is none, as
    // one operation: a store that bounds how long an operation may wait
    // bounds this one as a whole, not each half. This one is for stores
    // that never wait.
    virtual Status write(std::string_view service, std::string_view account, ByteView data) {
        const Status status = replace(service, account, data);
        return status == Status::notFound ? create(service, account, data) : status;
    }
};

} // namespace halvorine
