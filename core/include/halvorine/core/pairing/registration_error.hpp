#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace halvorine {

// The failures of the pairing layer. Each has one sentence for the user; the
// store status of `storage` is for logs only and never part of the text.
class RegistrationError : public std::exception {
  public:
    enum class Code { storage, invalidInvite, expiredInvite, invalidRecord };

    explicit RegistrationError(Code code) : code_(code) {}
    static RegistrationError storage(std::int32_t status) { return RegistrationError(Code::storage, status); }

    Code code() const noexcept { return code_; }
    // The secret store's status; 0 for every other case.
    std::int32_t status() const noexcept { return status_; }
    // The user's sentence, in the user's language.
    std::string errorDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const RegistrationError& a, const RegistrationError& b) {
        return a.code_ == b.code_ && a.status_ == b.status_;
    }

  private:
    RegistrationError(Code code, std::int32_t status) : code_(code), status_(status) {}

    Code code_;
    std::int32_t status_ = 0;
};

} // namespace halvorine
