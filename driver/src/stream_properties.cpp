#include "property_table.hpp"

namespace halvorine::driver {
namespace {
constexpr Property baseProperties[] = {{fourCC("bcls"), Shape::fixed, 4}};
HvStatus readNothing(const Property&, const Query&, Value& value) {
    value.append(std::uint32_t{0});
    return noError;
}
HvStatus writeNothing(const Property&, const Query&, std::uint32_t, const void*) { return unknownProperty; }
} // namespace
const ObjectKind streamKind{baseProperties, readNothing, writeNothing};
const ObjectKind volumeKind{baseProperties, readNothing, writeNothing};
const ObjectKind muteKind{baseProperties, readNothing, writeNothing};
const ObjectKind selectorKind{baseProperties, readNothing, writeNothing};
} // namespace halvorine::driver
