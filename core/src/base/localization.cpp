#include "halvorine/core/base/localization.hpp"

#include "halvorine/core/base/json.hpp"

#include <atomic>
#include <cstdlib>
#include <unordered_map>

namespace halvorine::resources {
extern const std::string_view localizableEn;
extern const std::string_view localizableKo;
} // namespace halvorine::resources

namespace halvorine::VemoLocalization {
namespace {

using Table = std::unordered_map<std::string, std::string>;

Table load(std::string_view text) {
    Table table;
    const json::Value v = json::parse(text);
    for (const auto& [key, value] : v.items()) {
        table.emplace(key, json::as<std::string>(value));
    }
    return table;
}

const Table& tableFor(std::string_view language) {
    // Compiled in, so always there; a broken table is a build fault and
    // shows at the first lookup.
    static const Table en = load(resources::localizableEn);
    static const Table ko = load(resources::localizableKo);
    return language == "ko" ? ko : en;
}

// Chosen once, at the first lookup without preferences, and kept. Threads
// that race to choose agree on the first one's choice.
std::atomic<const Table*> chosenTable{nullptr};

const Table& systemTable() {
    const Table* table = chosenTable.load(std::memory_order_acquire);
    if (!table) {
        const Table* fresh = &tableFor(language(preferredLanguages()));
        table = chosenTable.compare_exchange_strong(table, fresh, std::memory_order_acq_rel) ? fresh : table;
    }
    return *table;
}

std::string_view lookup(const Table& table, std::string_view key) {
    auto it = table.find(std::string(key));
    return it == table.end() ? key : std::string_view(it->second);
}

// "ko_KR.UTF-8@euro" → "ko-KR"; "C" and "POSIX" name no language.
std::optional<std::string> localeLanguage(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return std::nullopt;
    }
    std::string id(locale);
    for (auto& c : id) {
        if (c == '_') {
            c = '-';
        }
    }
    return id;
}

} // namespace

std::string language(const std::vector<std::string>& preferences) {
    for (const auto& preference : preferences) {
        const auto base = preference.substr(0, preference.find_first_of("-_"));
        std::string lower;
        for (char c : base) {
            lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
        if (lower == "en" || lower == "ko") {
            return lower;
        }
    }
    return "en";
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (auto id = localeLanguage(rest.substr(0, colon))) {
                out.push_back(*id);
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            if (auto id = localeLanguage(value)) {
                out.push_back(*id);
            }
            break;
        }
    }
    return out;
}

std::string text(std::string_view key, const std::vector<FormatArgument>& arguments,
                 const std::optional<std::vector<std::string>>& preferences) {
    const Table& table = preferences ? tableFor(language(*preferences)) : systemTable();
    return translated(key, lookup(table, key), arguments);
}

std::string translated(std::string_view key, std::string_view translation,
                       const std::vector<FormatArgument>& arguments) {
    if (arguments.empty()) {
        return std::string(translation);
    }
    // Our placeholders print the same in both languages (no grouping, no
    // localised digits), so no locale is consulted for the arguments.
    if (auto formatted = format(translation, arguments)) {
        return *formatted;
    }
    if (auto formatted = format(key, arguments)) {
        return *formatted;
    }
    return std::string(key);
}

void forgetSystemLanguage() {
    chosenTable.store(nullptr, std::memory_order_release);
}

std::optional<std::string> format(std::string_view fmt, const std::vector<FormatArgument>& arguments) {
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0; // the argument of the next non-positional placeholder
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        if (++i >= fmt.size()) {
            return std::nullopt;
        }
        if (fmt[i] == '%') {
            out.push_back('%');
            continue;
        }
        std::size_t index = next;
        // Positional "%n$".
        std::size_t j = i;
        std::size_t position = 0;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && position < 1000) {
            position = position * 10 + static_cast<std::size_t>(fmt[j] - '0');
            ++j;
        }
        if (j > i && j < fmt.size() && fmt[j] == '$') {
            if (position == 0) {
                return std::nullopt;
            }
            index = position - 1;
            i = j + 1;
        } else {
            ++next;
        }
        int longs = 0;
        while (i < fmt.size() && fmt[i] == 'l' && longs < 2) {
            ++longs;
            ++i;
        }
        if (i >= fmt.size() || index >= arguments.size()) {
            return std::nullopt;
        }
        const FormatArgument& argument = arguments[index];
        const char conversion = fmt[i];
        if (conversion == '@' && longs == 0) {
            if (const auto* s = std::get_if<std::string>(&argument)) {
                out += *s;
            } else {
                out += std::to_string(std::get<std::int64_t>(argument));
            }
            continue;
        }
        const auto* number = std::get_if<std::int64_t>(&argument);
        if (!number) {
            return std::nullopt;
        }
        // Without "l" the C widths apply: %d is 32-bit, %u unsigned 32-bit.
        switch (conversion) {
        case 'd':
        case 'i':
            out += longs ? std::to_string(*number) : std::to_string(static_cast<std::int32_t>(*number));
            break;
        case 'u':
            out += longs ? std::to_string(static_cast<std::uint64_t>(*number))
                         : std::to_string(static_cast<std::uint32_t>(*number));
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace halvorine::VemoLocalization
