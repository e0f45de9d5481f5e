#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorine::ui {

// The two legal documents that the About section opens in the browser.
enum class VemoLegalDocument { privacy, terms };

inline constexpr std::array<VemoLegalDocument, 2> allLegalDocuments{VemoLegalDocument::privacy,
                                                                    VemoLegalDocument::terms};

// The host of the product's web site, which serves the legal pages.
inline constexpr std::string_view webHost = "halvorine.app";

// The address of `document`'s page in the language that
// `preferredLanguages` choose ("en" or "ko"): the Korean page sits at the
// site's root, every other language under "/en", and the language is named
// again in the query, e.g. https://halvorine.app/en/privacy/?lang=en.
std::string url(VemoLegalDocument document, const std::vector<std::string>& preferredLanguages);

// The same for the user's preferred languages as they are now: read again on
// every call, so a change of the system's language shows in the next
// address, while the texts keep the language chosen at their first lookup.
std::string url(VemoLegalDocument document);

} // namespace halvorine::ui

namespace halvorine {

template <> struct RawEnum<ui::VemoLegalDocument> {
    static constexpr std::array<std::pair<ui::VemoLegalDocument, std::string_view>, 2> cases{{
        {ui::VemoLegalDocument::privacy, "privacy"},
        {ui::VemoLegalDocument::terms, "terms"},
    }};
};

} // namespace halvorine
