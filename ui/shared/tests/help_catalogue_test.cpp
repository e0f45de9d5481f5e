#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/shared/vemo_help_catalogue.hpp"
#include "view_text_keys.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace halvorine::resources {
extern const std::string_view localizableEn;
extern const std::string_view localizableKo;
} // namespace halvorine::resources

namespace halvorine::ui {
namespace {

QStringList idsOf(const QList<VemoHelpTopic>& topics) {
    QStringList ids;
    for (const VemoHelpTopic& topic : topics) {
        ids.append(topic.id);
    }
    return ids;
}

struct TopicShape {
    const char* id;
    const char* icon;
    int steps;
    bool note;
};

void expectShapes(const QList<VemoHelpTopic>& topics, const std::vector<TopicShape>& shapes) {
    ASSERT_EQ(topics.size(), qsizetype(shapes.size()));
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].id);
        const VemoHelpTopic& topic = topics[qsizetype(i)];
        EXPECT_EQ(topic.id, QString::fromUtf8(shapes[i].id));
        EXPECT_EQ(topic.icon, QString::fromUtf8(shapes[i].icon));
        EXPECT_EQ(topic.steps.size(), shapes[i].steps);
        EXPECT_EQ(topic.hasNote(), shapes[i].note);
    }
}

TEST(HelpCatalogue, ConnectionTopicsInCatalogueOrder) {
    expectShapes(connectionHelpTopics(), {
                                             {"install", "shippingbox", 2, true},
                                             {"permissions", "checkmark.shield", 3, true},
                                             {"first", "qrcode.viewfinder", 3, true},
                                             {"display", "display", 3, true},
                                             {"audio", "speaker.wave.2", 2, true},
                                             {"microphone", "mic", 2, true},
                                             {"phones", "iphone", 2, true},
                                             {"wake", "power", 3, true},
                                             {"remote", "network", 3, true},
                                             {"trouble", "questionmark.circle", 3, true},
                                         });
}

TEST(HelpCatalogue, KeyboardTopics) {
    expectShapes(keyboardHelpTopics(), {
                                           {"keyboard", "keyboard", 3, true},
                                           {"trackpad", "rectangle.and.hand.point.up.left", 5, false},
                                           {"function", "keyboard", 2, true},
                                       });
}

TEST(HelpCatalogue, ChoosesByIdsInCatalogueOrder) {
    using Ids = std::optional<QSet<QString>>;
    struct Case {
        const char* name;
        Ids ids;
        QStringList shown;
    };
    const QStringList all{"install",    "permissions", "first", "display", "audio",
                          "microphone", "phones",      "wake",  "remote",  "trouble"};
    const std::vector<Case> cases{
        {.name = "callers' order plays no part",
         .ids = Ids{{"trouble", "display"}},
         .shown = {"display", "trouble"}},
        {.name = "empty set", .ids = Ids{QSet<QString>{}}, .shown = {}},
        {.name = "unknown id", .ids = Ids{{"nope"}}, .shown = {}},
        {.name = "unknown beside known", .ids = Ids{{"nope", "wake"}}, .shown = {"wake"}},
        {.name = "no set", .ids = std::nullopt, .shown = all},
    };
    const QList<VemoHelpTopic> catalogue = connectionHelpTopics();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(chosenTopics(catalogue, c.ids)), c.shown);
    }
    EXPECT_EQ(connectionInitiallyExpanded(true), QStringList{"install"});
    EXPECT_EQ(connectionInitiallyExpanded(false), QStringList{});
}

// Every shown text goes through the lookup; ids and symbol names never do.
TEST(HelpCatalogue, LooksUpEveryTextAndNothingElse) {
    const TextLookup marking = [](std::string_view key) {
        return QStringLiteral("<") + QString::fromUtf8(key.data(), qsizetype(key.size())) +
               QStringLiteral(">");
    };
    const auto looked = [](const QString& text) { return text.startsWith(u'<') && text.endsWith(u'>'); };
    for (const QList<VemoHelpTopic>& topics : {connectionHelpTopics(marking), keyboardHelpTopics(marking)}) {
        for (const VemoHelpTopic& topic : topics) {
            SCOPED_TRACE(topic.id.toStdString());
            EXPECT_FALSE(looked(topic.id) || looked(topic.icon));
            EXPECT_TRUE(looked(topic.title) && looked(topic.subtitle) &&
                        (!topic.note || looked(*topic.note)));
            for (const VemoHelpStep& step : topic.steps) {
                EXPECT_FALSE(looked(step.icon));
                EXPECT_TRUE(looked(step.title) && looked(step.detail)) << step.title.toStdString();
            }
        }
    }
}

TEST(HelpCatalogue, RemoteAddressStepCarriesTheDnsSuffixInBothLanguages) {
    const std::string key = remoteAddressDetailKey();
    EXPECT_NE(key.find(std::string(" ") + std::string(vpnDnsSuffix) + " name"), std::string::npos);
    const VemoHelpTopic remote = chosenTopics(connectionHelpTopics(), QSet<QString>{"remote"}).front();
    EXPECT_EQ(remote.steps[2].detail, QString::fromStdString(L(key)));

    const std::string korean = VemoLocalization::text(key, {}, std::vector<std::string>{"ko"});
    EXPECT_NE(korean, key) << "the Korean table has the key with this suffix";
    EXPECT_NE(korean.find(vpnDnsSuffix), std::string::npos);
}

// The English keys that the help views ask L for: every text of both
// catalogues and every literal key in the views' QML.
std::set<std::string> helpKeys() {
    QStringList views;
    for (const char* view : {"VemoHelpDisclosure", "VemoHelpTopics", "VemoConnectionHelp", "KeyboardHelp",
                             "VemoGuide", "VemoManual", "VemoManualSheet"}) {
        views.append(QStringLiteral(":/Halvorine/Shared/%1.qml").arg(QLatin1String(view)));
    }
    return viewTextKeys(views);
}

TEST(HelpCatalogue, EveryKeyHasEnglishAndKoreanEntries) {
    const std::set<std::string> keys = helpKeys();
    ASSERT_TRUE(keys.contains("Quick Overview") && keys.contains("Guide: %ld of 3"))
        << "the views' keys were read";
    for (const auto& [name, table] :
         {std::pair{"en", resources::localizableEn}, {"ko", resources::localizableKo}}) {
        const json::Value entries = json::parse(table);
        std::set<std::string> missing;
        for (const std::string& key : keys) {
            if (!entries.contains(key)) {
                missing.insert(key);
            }
        }
        EXPECT_TRUE(missing.empty()) << name << " lacks " << missing.size()
                                     << ", first: " << *missing.begin();
    }
}

} // namespace
} // namespace halvorine::ui
