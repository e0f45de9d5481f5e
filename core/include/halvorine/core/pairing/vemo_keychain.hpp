#pragma once

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/secret_store.hpp"

#include <optional>
#include <string_view>

// One JSON record per account in the secret store, under one service name.
// The host keeps exactly one: its registration, under the account "host".
namespace halvorine::VemoKeychain {

inline constexpr std::string_view service = "app.halvorine.registration.v1";
// The account of the host's registration.
inline constexpr std::string_view hostAccount = "host";

namespace detail {
// The stored bytes, or none when nothing is stored; RegistrationError::storage
// for any other failure of the store.
std::optional<Bytes> read(SecretStore& store, std::string_view account);
// Updates the item, or creates it when there is none.
void write(SecretStore& store, std::string_view account, ByteView data);
} // namespace detail

// None only when the store says nothing is stored. Throws
// RegistrationError::storage when the store fails, and invalidRecord when
// what it holds does not decode to a valid record (the cause is dropped).
template <json::Record T> std::optional<T> load(SecretStore& store, std::string_view account) {
    const auto data = detail::read(store, account);
    if (!data) {
        return std::nullopt;
    }
    try {
        return json::decode<T>(*data);
    } catch (const json::Error&) {
        throw RegistrationError(RegistrationError::Code::invalidRecord);
    } catch (const RegistrationError&) {
        throw RegistrationError(RegistrationError::Code::invalidRecord);
    }
}

// Throws json::Error, before touching the store, when the record cannot be
// written, and RegistrationError::storage when the store fails; the item
// then stays as it was.
template <json::Record T> void save(SecretStore& store, const T& record, std::string_view account) {
    detail::write(store, account, json::encode(record));
}

} // namespace halvorine::VemoKeychain
