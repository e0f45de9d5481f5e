#include "halvorine/ui/shared/vemo_legal_document.hpp"

#include "halvorine/core/base/localization.hpp"

namespace halvorine::ui {

std::string url(VemoLegalDocument document, const std::vector<std::string>& preferredLanguages) {
    const std::string language = VemoLocalization::language(preferredLanguages);
    std::string address = "https://";
    address += webHost;
    if (language != "ko") {
        address += "/en";
    }
    address += '/';
    address += rawValue(document);
    address += "/?lang=";
    address += language;
    return address;
}

std::string url(VemoLegalDocument document) {
    return url(document, VemoLocalization::preferredLanguages());
}

} // namespace halvorine::ui
