#include "halvorine/core/pairing/vemo_service.hpp"

#include <algorithm>

namespace halvorine::VemoService {
namespace {

constexpr std::string_view namePrefix = "HV-";
constexpr std::size_t addressLimit = 255;

} // namespace

std::string name(const Uuid& id) {
    return std::string(namePrefix) + id.lowerText();
}

std::optional<Uuid> hostID(std::string_view serviceName) {
    if (!serviceName.starts_with(namePrefix)) {
        return std::nullopt;
    }
    return Uuid::parse(serviceName.substr(namePrefix.size()));
}

bool validAddress(std::string_view text) {
    return !text.empty() && text.size() <= addressLimit && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == ':' || c == '%';
    });
}

} // namespace halvorine::VemoService
