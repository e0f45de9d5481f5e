#include "halvorine/core/testing/memory_secret_store.hpp"

namespace halvorine {
namespace {

std::pair<std::string, std::string> key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}

} // namespace

SecretStore::ReadResult MemorySecretStore::read(std::string_view service, std::string_view account) {
    if (failure) {
        return {*failure, {}};
    }
    const auto it = items.find(key(service, account));
    if (it == items.end()) {
        return {Status::notFound, {}};
    }
    return {Status::ok, it->second};
}

SecretStore::Status MemorySecretStore::replace(std::string_view service, std::string_view account,
                                               ByteView data) {
    if (failure) {
        return *failure;
    }
    const auto it = items.find(key(service, account));
    if (it == items.end()) {
        return Status::notFound;
    }
    it->second.assign(data.begin(), data.end());
    return Status::ok;
}

SecretStore::Status MemorySecretStore::create(std::string_view service, std::string_view account,
                                              ByteView data) {
    if (failure) {
        return *failure;
    }
    items[key(service, account)] = Bytes(data.begin(), data.end());
    return Status::ok;
}

} // namespace halvorine
