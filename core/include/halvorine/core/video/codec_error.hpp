#pragma once

#include <cstdint>
#include <exception>

namespace halvorine {

// The error of the video adapters. `status` carries the codec library's status
// code (negative error numbers), or 0 when a call reported success but gave
// nothing back; `invalidFrame` means an argument or a frame lies outside the
// encoder's or the sample builder's limits.
class CodecError : public std::exception {
  public:
    enum class Kind { status, invalidFrame };

    static CodecError withStatus(std::int32_t code) { return CodecError(Kind::status, code); }
    static CodecError invalidFrame() { return CodecError(Kind::invalidFrame, 0); }

    Kind kind() const noexcept { return kind_; }
    // Meaningful only for `Kind::status`.
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override;

    friend bool operator==(const CodecError& a, const CodecError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

  private:
    CodecError(Kind kind, std::int32_t status) : kind_(kind), status_(status) {}
    Kind kind_;
    std::int32_t status_;
};

} // namespace halvorine
