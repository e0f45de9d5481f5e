#include "halvorine/core/pairing/vemo_keychain.hpp"

namespace halvorine::VemoKeychain::detail {
namespace {

RegistrationError storage(SecretStore::Status status) {
    return RegistrationError::storage(static_cast<std::int32_t>(status));
}

} // namespace

std::optional<Bytes> read(SecretStore& store, std::string_view account) {
    auto result = store.read(service, account);
    switch (result.status) {
    case SecretStore::Status::ok:
        return std::move(result.data);
    case SecretStore::Status::notFound:
        return std::nullopt;
    default:
        throw storage(result.status);
    }
}

void write(SecretStore& store, std::string_view account, ByteView data) {
    const auto status = store.write(service, account, data);
    if (status != SecretStore::Status::ok) {
        throw storage(status);
    }
}

} // namespace halvorine::VemoKeychain::detail
