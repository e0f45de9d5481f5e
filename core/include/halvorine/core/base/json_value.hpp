#pragma once

// What a record's declaration needs of JSON: the value type, declared only,
// and the error its decoding throws. The full library costs about a second
// of compile time per translation unit, so record headers include this and
// only the files that encode or decode include json.hpp.

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

namespace halvorine::json {

using Value = nlohmann::json;

// A payload that does not decode to the expected record, or a record that
// cannot be written.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace halvorine::json
