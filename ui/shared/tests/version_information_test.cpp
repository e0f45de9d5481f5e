#include "gui_application.hpp"
#include "halvorine/ui/shared/application_info.hpp"
#include "halvorine/ui/shared/version_information.hpp"
#include "recording_url_opener.hpp"

#include <QDesktopServices>
#include <QRegularExpression>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

// moc cannot read the concepts in these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/shared/vemo_legal_document.hpp"
#endif

namespace halvorine::ui {
namespace {

TEST(VemoLegalDocument, RawValuesMatchExactly) {
    EXPECT_EQ(rawValue(VemoLegalDocument::privacy), "privacy");
    EXPECT_EQ(rawValue(VemoLegalDocument::terms), "terms");
    const std::pair<const char*, std::optional<VemoLegalDocument>> cases[] = {
        {"privacy", VemoLegalDocument::privacy},
        {"terms", VemoLegalDocument::terms},
        {"Privacy", std::nullopt},
        {"TERMS", std::nullopt},
        {"", std::nullopt},
        {"privacy ", std::nullopt},
        {"term", std::nullopt},
    };
    for (const auto& [raw, document] : cases) {
        EXPECT_EQ(fromRawValue<VemoLegalDocument>(raw), document) << '"' << raw << '"';
    }
}

TEST(VemoLegalDocument, AddressFollowsTheFirstSupportedLanguage) {
    struct Case {
        std::vector<std::string> languages;
        VemoLegalDocument document;
        const char* address;
    };
    const Case cases[] = {
        {{"en-US"}, VemoLegalDocument::privacy, "https://halvorine.app/en/privacy/?lang=en"},
        {{"en-US"}, VemoLegalDocument::terms, "https://halvorine.app/en/terms/?lang=en"},
        {{"ko-KR"}, VemoLegalDocument::privacy, "https://halvorine.app/privacy/?lang=ko"},
        {{"ko"}, VemoLegalDocument::terms, "https://halvorine.app/terms/?lang=ko"},
        // Neither language asked for, or nothing at all: English.
        {{"fr-FR", "de"}, VemoLegalDocument::terms, "https://halvorine.app/en/terms/?lang=en"},
        {{}, VemoLegalDocument::privacy, "https://halvorine.app/en/privacy/?lang=en"},
        // The first supported language wins, wherever it stands.
        {{"fr-FR", "ko-KR", "en"}, VemoLegalDocument::privacy, "https://halvorine.app/privacy/?lang=ko"},
        {{"en-GB", "ko"}, VemoLegalDocument::privacy, "https://halvorine.app/en/privacy/?lang=en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url(c.document, c.languages), c.address);
    }
}

// Sets the environment's language variables for one test and puts them
// back afterwards.
class LanguageEnvironment {
  public:
    LanguageEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LanguageEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i]) {
                setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
        VemoLocalization::forgetSystemLanguage();
    }

  private:
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(VemoLegalDocument, AddressReadsTheLanguageAgainWhileTextsKeepTheirs) {
    LanguageEnvironment environment;
    setenv("LANG", "en_US.UTF-8", 1);
    VemoLocalization::forgetSystemLanguage();
    const std::string english = L("Ready to Connect");
    EXPECT_EQ(url(VemoLegalDocument::terms), "https://halvorine.app/en/terms/?lang=en");

    setenv("LANGUAGE", "ko_KR", 1);
    EXPECT_EQ(url(VemoLegalDocument::terms), "https://halvorine.app/terms/?lang=ko");
    EXPECT_EQ(L("Ready to Connect"), english);
}

TEST(VersionInformation, ValueShowsADashForWhatIsNoText) {
    struct Case {
        QVariantMap information;
        const char* value;
    };
    const Case cases[] = {
        {{{"version", "2.1"}, {"build", "45"}}, "2.1 (45)"},
        {{{"version", "2.1"}}, "2.1 (\u2014)"},
        {{{"build", "45"}}, "\u2014 (45)"},
        {{}, "\u2014 (\u2014)"},
        {{{"version", 2.1}, {"build", "45"}}, "\u2014 (45)"},
        {{{"version", "2.1"}, {"build", 45}}, "2.1 (\u2014)"},
        {{{"version", "2.1"}, {"build", QVariant()}}, "2.1 (\u2014)"},
        {{{"version", ""}, {"build", "45"}}, " (45)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionInformation::valueFor(c.information).toStdString(), c.value);
    }
}

TEST(VersionInformation, BuildRecordHoldsTheProjectVersion) {
    const QVariantMap information = applicationInformation();
    const QVariant version = information.value(QStringLiteral("version"));
    ASSERT_EQ(version.typeId(), QMetaType::QString);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version.toString()).hasMatch())
        << version.toString().toStdString();
    // Built in a checkout: a commit count.
    const QVariant build = information.value(QStringLiteral("build"));
    if (build.isValid()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+$")).match(build.toString()).hasMatch());
    }
}

TEST(VersionInformation, OpensOnlyKnownDocuments) {
    LanguageEnvironment environment;
    setenv("LANG", "ko_KR.UTF-8", 1);
    RecordingUrlOpener opener;
    VersionInformation information(opener);
    EXPECT_TRUE(information.openLegalDocument(QStringLiteral("terms")));
    EXPECT_FALSE(information.openLegalDocument(QStringLiteral("Privacy")));
    EXPECT_FALSE(information.openLegalDocument(QString()));
    EXPECT_TRUE(information.openLegalDocument(QStringLiteral("privacy")));
    EXPECT_EQ(opener.opened(), QStringList({QStringLiteral("https://halvorine.app/terms/?lang=ko"),
                                            QStringLiteral("https://halvorine.app/privacy/?lang=ko")}));
}

// Stands in for the browser: QDesktopServices hands web addresses to it.
class Browser : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> shown;
  public Q_SLOTS:
    void show(const QUrl& url) { shown.append(url); }
};

TEST(DesktopUrlOpener, HandsTheAddressToTheDesktop) {
    guiApplication();
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "show");
    DesktopUrlOpener opener;
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://halvorine.app/en/privacy/?lang=en"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.shown,
              QList<QUrl>({QUrl(QStringLiteral("https://halvorine.app/en/privacy/?lang=en"))}));
}

} // namespace
} // namespace halvorine::ui

#include "version_information_test.moc"
