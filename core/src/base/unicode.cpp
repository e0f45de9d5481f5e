#include "halvorine/core/base/unicode.hpp"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace halvorine::unicode {
namespace {

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// Creating a break iterator loads rule data; one per thread is reused.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) {
            std::abort();
        }
        return made;
    }();
    return *it;
}

// Calls f(start, end) for each grapheme cluster, as byte offsets; stops when f
// returns false.
template <class F> void forEachGrapheme(std::string_view text, F&& f) {
    if (text.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) {
        std::abort();
    }
    auto& it = characterIterator();
    it.setText(ut.get(), status);
    if (U_FAILURE(status)) {
        std::abort();
    }
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
            break;
        }
    }
}

// The scalar at byte offset `i`; invalid sequences give U+FFFD.
char32_t scalarAt(std::string_view text, std::size_t i, std::size_t* next = nullptr) {
    int32_t at = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, static_cast<int32_t>(text.size()), c);
    if (next) {
        *next = static_cast<std::size_t>(at);
    }
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isLineBreakScalar(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::size_t kept = 0;
    std::size_t end = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t e) {
        if (kept == count) {
            return false;
        }
        ++kept;
        end = e;
        return true;
    });
    return std::string(text.substr(0, end));
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = scalarAt(text, i, &i);
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    forEachGrapheme(text, [&](std::size_t start, std::size_t end) {
        out.push_back(text.substr(start, end - start));
        return true;
    });
    return out;
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        out.push_back(scalarAt(text, i, &i));
    }
    return out;
}

// Every line-break scalar is a grapheme-cluster control, so each one starts a
// character of its own; looking at scalars is enough.
bool containsLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (isLineBreakScalar(scalarAt(text, i, &i))) {
            return true;
        }
    }
    return false;
}

bool isWhitespace(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string removingWhitespace(std::string_view text, char32_t extra) {
    std::string out;
    out.reserve(text.size());
    forEachGrapheme(text, [&](std::size_t start, std::size_t end) {
        std::size_t next = 0;
        const char32_t first = scalarAt(text, start, &next);
        const bool single = next == end;
        if (!isWhitespace(first) && !(extra != 0 && single && first == extra)) {
            out.append(text.substr(start, end - start));
        }
        return true;
    });
    return out;
}

std::string trimmingWhitespace(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!isWhitespace(scalarAt(text, i, &i))) {
            begin = std::min(begin, start);
            end = i;
        }
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

} // namespace halvorine::unicode
