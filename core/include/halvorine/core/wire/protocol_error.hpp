#pragma once

#include <exception>

namespace halvorine {

// The framing and format error. It carries no text of its own: the peer turns
// it into a close reason.
class ProtocolError : public std::exception {
  public:
    enum class Code { oversized, unknownKind, malformed, incompatible };

    explicit ProtocolError(Code code) : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

    friend bool operator==(const ProtocolError& a, const ProtocolError& b) { return a.code_ == b.code_; }

  private:
    Code code_;
};

} // namespace halvorine
