#include "halvorine/ui/host/host_setup_progress.hpp"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace halvorine::ui;

namespace {

const QString completedKey = QString::fromLatin1(HostSetupProgress::completedKey);
const QString stepKey = QString::fromLatin1(HostSetupProgress::stepKey);

// What a case does with the progress object after making it; the returned
// value is `finish`'s, when the case calls it.
using Act = std::function<std::optional<bool>(HostSetupProgress&)>;

struct ProgressCase {
    const char* name;
    QVariant storedCompleted; // invalid: nothing stored
    QVariant storedStep;
    bool hasExistingRegistration;
    bool hasUsedHost;
    Act act;
    bool completed;
    HostSetupStep step;
    QVariant storeCompleted; // what the store holds afterwards
    QVariant storeStep;
    std::optional<bool> returned;
};

std::optional<bool> nothing(HostSetupProgress&) {
    return std::nullopt;
}

Act assign(HostSetupStep step) {
    return [step](HostSetupProgress& p) {
        p.setStep(step);
        return std::nullopt;
    };
}

Act resume(bool screen, bool input) {
    return [=](HostSetupProgress& p) {
        p.resume(screen, input);
        return std::nullopt;
    };
}

Act finish(bool screen, bool input, bool ready) {
    return [=](HostSetupProgress& p) { return std::optional<bool>(p.finish(screen, input, ready)); };
}

const QVariant none;
using S = HostSetupStep;

const ProgressCase progressCases[] = {
    {"empty store, nothing used", none, none, false, false, nothing, false, S::screen, false, none, {}},
    {"empty store, host used before", none, none, false, true, nothing, true, S::screen, true, none, {}},
    {"empty store, phone paired before", none, none, true, false, nothing, true, S::screen, true, none, {}},
    {"stored false outlives a pairing", false, none, true, true, nothing, false, S::screen, false, none, {}},
    {"a text is no completion",
     QStringLiteral("true"),
     none,
     true,
     false,
     nothing,
     true,
     S::screen,
     true,
     none,
     {}},
    {"a text falls back to not done",
     QStringLiteral("true"),
     none,
     false,
     false,
     nothing,
     false,
     S::screen,
     false,
     none,
     {}},
    {"stored step 3 opens on connection",
     false,
     3,
     false,
     false,
     nothing,
     false,
     S::connection,
     false,
     3,
     {}},
    {"stored step 4", false, 4, false, false, nothing, false, S::screen, false, 4, {}},
    {"stored step 99", false, 99, false, false, nothing, false, S::screen, false, 99, {}},
    {"stored step -1", false, -1, false, false, nothing, false, S::screen, false, -1, {}},
    {"a step is stored while not complete",
     false,
     none,
     false,
     false,
     assign(S::preferences),
     false,
     S::preferences,
     false,
     2,
     {}},
    {"a step is not stored once complete",
     true,
     1,
     false,
     false,
     assign(S::preferences),
     true,
     S::preferences,
     true,
     1,
     {}},
    {"no screen permission stores screen again",
     false,
     none,
     false,
     false,
     resume(false, true),
     false,
     S::screen,
     false,
     0,
     {}},
    {"resume without input stays on input",
     false,
     1,
     false,
     false,
     resume(true, false),
     false,
     S::input,
     false,
     1,
     {}},
    {"resume without input leaves connection",
     false,
     3,
     false,
     false,
     resume(true, false),
     false,
     S::input,
     false,
     1,
     {}},
    {"resume without input leaves preferences",
     false,
     2,
     false,
     false,
     resume(true, false),
     false,
     S::input,
     false,
     1,
     {}},
    {"resume with both changes nothing",
     false,
     3,
     false,
     false,
     resume(true, true),
     false,
     S::connection,
     false,
     3,
     {}},
    {"finish without a server", false, 3, false, false, finish(true, true, false), false, S::connection,
     false, 3, false},
    {"finish without screen goes back", false, 3, false, false, finish(false, true, true), false, S::screen,
     false, 0, false},
    {"finish without input goes back", false, 3, false, false, finish(true, false, true), false, S::input,
     false, 1, false},
    {"finish with everything", false, 3, false, false, finish(true, true, true), true, S::connection, true, 3,
     true},
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressTable : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTable, CreationAndRules) {
    const ProgressCase& c = GetParam();
    MemoryUiSettings store;
    if (c.storedCompleted.isValid()) {
        store.setValue(completedKey, c.storedCompleted);
    }
    if (c.storedStep.isValid()) {
        store.setValue(stepKey, c.storedStep);
    }
    HostSetupProgress progress(store, c.hasExistingRegistration, c.hasUsedHost);
    const std::optional<bool> returned = c.act(progress);
    EXPECT_EQ(progress.completed(), c.completed);
    EXPECT_EQ(progress.step(), c.step);
    EXPECT_EQ(returned, c.returned);
    // Typed: a Boolean stays a Boolean and a step an integer.
    const QVariant completed = store.value(completedKey);
    EXPECT_EQ(completed.typeId(), QMetaType::Bool);
    EXPECT_EQ(completed, c.storeCompleted);
    EXPECT_EQ(store.value(stepKey), c.storeStep);
}

INSTANTIATE_TEST_SUITE_P(HostSetupProgress, ProgressTable, testing::ValuesIn(progressCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(HostSetupProgress, FinishingPublishesOnceAndStaysFinished) {
    MemoryUiSettings store;
    HostSetupProgress progress(store, false, false);
    progress.setStep(HostSetupStep::connection);
    QSignalSpy completed(&progress, &HostSetupProgress::completedChanged);
    QSignalSpy step(&progress, &HostSetupProgress::stepChanged);
    EXPECT_TRUE(progress.finish(true, true, true));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(progress.finish(true, true, true));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(step.count(), 0);
    // Reviewing after completion: the stored step stays where setup ended.
    progress.setStep(HostSetupStep::screen);
    EXPECT_EQ(store.value(stepKey), 3);
    // A new window reads the completion back.
    HostSetupProgress reopened(store, false, false);
    EXPECT_TRUE(reopened.completed());
    EXPECT_EQ(reopened.step(), HostSetupStep::connection);
}

TEST(HostSetupProgress, RequestedFlagsLiveInTheStore) {
    MemoryUiSettings store;
    HostSetupProgress progress(store, false, false);
    EXPECT_FALSE(progress.screenRequested());
    EXPECT_FALSE(progress.inputRequested());
    QSignalSpy requested(&progress, &HostSetupProgress::requestedChanged);
    progress.setScreenRequested(true);
    EXPECT_EQ(store.value(QString::fromLatin1(HostSetupProgress::screenRequestedKey)), QVariant(true));
    EXPECT_FALSE(progress.inputRequested());
    EXPECT_EQ(requested.count(), 1);
    // Another window's progress object sees it at once.
    HostSetupProgress other(store, false, false);
    EXPECT_TRUE(other.screenRequested());
    store.setValue(QString::fromLatin1(HostSetupProgress::inputRequestedKey), QStringLiteral("yes"));
    EXPECT_FALSE(progress.inputRequested());
}

TEST(HostSetupStep, RawValuesAndTitles) {
    EXPECT_EQ(hostSetupStep(4), std::nullopt);
    EXPECT_EQ(hostSetupStep(-1), std::nullopt);
    EXPECT_EQ(hostSetupStep(2), HostSetupStep::preferences);
    QStringList titles;
    for (HostSetupStep step : allHostSetupSteps) {
        titles << title(step);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Screen"), QStringLiteral("Input"),
                                   QStringLiteral("Preferences"), QStringLiteral("Connection")}));
}

} // namespace
