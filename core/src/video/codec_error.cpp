#include "halvorine/core/video/codec_error.hpp"

namespace halvorine {

const char* CodecError::what() const noexcept {
    return kind_ == Kind::invalidFrame ? "invalidFrame" : "codec status";
}

} // namespace halvorine
