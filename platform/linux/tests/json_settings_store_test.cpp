#include "halvorine/platform/json_settings_store.hpp"
#include "temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using Value = SettingsStore::Value;
namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class JsonSettingsStoreTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    fs::path file = folder.path() / "halvorine" / "settings.json";
};

TEST_F(JsonSettingsStoreTest, ValuesComeBackWithTheirOwnTypesAfterReopening) {
    struct Row {
        std::string key;
        Value value;
    };
    // Texts that look like other types must stay texts, and the reverse.
    const std::vector<Row> rows = {
        {.key = "hostEnabled", .value = true},
        {.key = "showMenuBarExtra", .value = false},
        {.key = "pointerScale", .value = 1.75},
        {.key = "zero", .value = 0.0},
        {.key = "videoQuality", .value = std::string("sharp")},
        {.key = "textTrue", .value = std::string("true")},
        {.key = "textNumber", .value = std::string("1.5")},
        {.key = "emptyText", .value = std::string()},
        {.key = "unicode", .value = std::string("\xed\x95\x9c \"q\" \\")},
    };
    {
        JsonSettingsStore store(file);
        for (const auto& row : rows) {
            EXPECT_TRUE(store.set(row.key, row.value)) << row.key;
        }
    }
    JsonSettingsStore reopened(file);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(reopened.value(row.key), std::optional<Value>(row.value));
    }
}

TEST_F(JsonSettingsStoreTest, ReadsAFileWrittenByHand) {
    fs::create_directories(file.parent_path());
    writeText(file, R"({"pointerScale": "large", "videoQuality": 2, "hostEnabled": true,
                        "nothing": null, "list": [1], "nested": {"a": 1}})");
    JsonSettingsStore store(file);
    // The controller falls back to its default on a text where it wants a
    // number: the store must hand it the text, not a converted or absent value.
    EXPECT_EQ(store.value("pointerScale"), std::optional<Value>(std::string("large")));
    EXPECT_EQ(store.value("videoQuality"), std::optional<Value>(2.0));
    EXPECT_EQ(store.value("hostEnabled"), std::optional<Value>(true));
    for (const char* key : {"nothing", "list", "nested", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.value(key), std::nullopt);
    }
}

TEST_F(JsonSettingsStoreTest, KeepsEntriesItCannotReadWhenWriting) {
    fs::create_directories(file.parent_path());
    writeText(file, R"({"list": [1, 2], "nested": {"a": "b"}})");
    ASSERT_TRUE(JsonSettingsStore(file).set("hostEnabled", true));
    const auto text = contents(file);
    EXPECT_NE(text.find(R"("list":[1,2])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("nested":{"a":"b"})"), std::string::npos) << text;
}

TEST_F(JsonSettingsStoreTest, AMissingFileIsEmptyAndMadeOnTheFirstSet) {
    JsonSettingsStore store(file);
    EXPECT_EQ(store.value("hostEnabled"), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(store.set("hostEnabled", false));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(JsonSettingsStore(file).value("hostEnabled"), std::optional<Value>(false));
}

TEST_F(JsonSettingsStoreTest, ACorruptFileIsMovedAsideAndReadsAsEmpty) {
    const std::vector<std::string> rows = {
        R"({"hostEnabled": tru)", R"([true])", R"("text")", "", "{\"videoQuality\": \"\xff\"}",
    };
    for (const auto& broken : rows) {
        SCOPED_TRACE(broken);
        fs::create_directories(file.parent_path());
        writeText(file, broken);
        JsonSettingsStore store(file);
        EXPECT_EQ(store.value("hostEnabled"), std::nullopt);
        EXPECT_EQ(contents(fs::path(file) += ".corrupt"), broken);
        ASSERT_TRUE(store.set("videoQuality", std::string("balanced")));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(JsonSettingsStore(file).value("videoQuality"),
                  std::optional<Value>(std::string("balanced")));
        fs::remove_all(file.parent_path());
    }
}

// Ignores SIGXFSZ and caps the size of files this process writes, so that
// writing a settings file larger than the cap fails half-way, as a full disk
// would; both are put back afterwards.
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(JsonSettingsStoreTest, AFailedWriteLeavesTheOldFileWhole) {
    JsonSettingsStore store(file);
    ASSERT_TRUE(store.set("hostEnabled", true));
    ASSERT_TRUE(store.flush());
    const auto before = contents(file);
    ASSERT_LT(before.size(), 64u);
    {
        FileSizeCap cap(64);
        EXPECT_TRUE(store.set("videoQuality", std::string(200, 'x')));
        EXPECT_FALSE(store.flush());
    }
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"settings.json"});
    // This process keeps what it was told even though the file could not.
    EXPECT_EQ(store.value("videoQuality"), std::optional<Value>(std::string(200, 'x')));
}

TEST_F(JsonSettingsStoreTest, AFolderThatCannotBeWrittenFailsTheWriteButKeepsTheValue) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root; the file-size cap covers the failed write";
    }
    JsonSettingsStore store(file);
    ASSERT_TRUE(store.set("hostEnabled", true));
    ASSERT_TRUE(store.flush());
    const auto before = contents(file);
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(store.set("hostEnabled", false));
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(store.value("hostEnabled"), std::optional<Value>(false));
}

// Sets are written later, together, so a failed write is told on its own:
// once when writing starts to fail, again only after a write went through.
TEST_F(JsonSettingsStoreTest, AFailingWriteIsToldOnceUntilAWriteSucceeds) {
    // A file where the folder should be fails every write, root's as well.
    auto breakFolder = [&] {
        fs::remove_all(file.parent_path());
        writeText(file.parent_path(), "not a folder");
    };
    breakFolder();
    // An hour's delay leaves every write to flush().
    JsonSettingsStore store(file, std::chrono::hours(1));
    int told = 0;
    store.setOnWriteFailed([&] { ++told; });
    EXPECT_TRUE(store.set("hostEnabled", true)) << "the value itself can be written";
    EXPECT_EQ(told, 0) << "nothing is known before the write";
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(told, 1);
    store.set("hostEnabled", false);
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(told, 1);

    fs::remove(file.parent_path());
    store.set("videoQuality", std::string("balanced"));
    EXPECT_TRUE(store.flush());
    breakFolder();
    store.set("videoQuality", std::string("sharp"));
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(told, 2);

    fs::remove(file.parent_path());
    store.set("videoQuality", std::string("balanced"));
    EXPECT_TRUE(store.flush());
    store.setOnWriteFailed(nullptr);
    breakFolder();
    store.set("videoQuality", std::string("sharp"));
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(told, 2) << "a handler taken away is not called";
    fs::remove(file.parent_path());
}

TEST_F(JsonSettingsStoreTest, AValueJsonCannotHoldFailsAloneAndSparesTheOthers) {
    JsonSettingsStore store(file);
    EXPECT_FALSE(store.set("pointerScale", std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(store.set("name", std::string("\xff")));
    EXPECT_TRUE(store.set("hostEnabled", true));
    ASSERT_TRUE(store.flush());
    JsonSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("hostEnabled"), std::optional<Value>(true));
    EXPECT_EQ(reopened.value("pointerScale"), std::nullopt);
    EXPECT_EQ(reopened.value("name"), std::nullopt);
}

TEST_F(JsonSettingsStoreTest, ObserversHearOfEachSetAfterTheValueIsVisible) {
    JsonSettingsStore store(file);
    std::vector<std::pair<std::string, std::optional<Value>>> heard;
    const int token =
        store.addObserver([&](const std::string& key) { heard.emplace_back(key, store.value(key)); });
    int otherCalls = 0;
    store.addObserver([&](const std::string&) { ++otherCalls; });

    store.set("hostEnabled", true);
    store.set("pointerScale", 2.0);
    store.removeObserver(token);
    store.set("hostEnabled", false);

    const std::vector<std::pair<std::string, std::optional<Value>>> expected = {
        {"hostEnabled", Value(true)},
        {"pointerScale", Value(2.0)},
    };
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(otherCalls, 3);
}

TEST_F(JsonSettingsStoreTest, AnObserverMaySetAnotherKey) {
    JsonSettingsStore store(file);
    store.addObserver([&](const std::string& key) {
        if (key == "hostEnabled") {
            store.set("seen", true);
        }
    });
    store.set("hostEnabled", true);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(JsonSettingsStore(file).value("seen"), std::optional<Value>(true));
}

// A phone repeating a setting thousands of times a second must not cost a
// file write each: sets within the delay are read back at once and written
// together, with the latest values, when the write comes due or the store
// goes. An hour's delay leaves the write to flush() and the destructor.
TEST_F(JsonSettingsStoreTest, SetsWithinTheDelayAreOneWriteOfTheLatestValues) {
    {
        JsonSettingsStore store(file, std::chrono::hours(1));
        for (int i = 1; i <= 1000; ++i) {
            EXPECT_TRUE(store.set("pointerScale", i % 2 == 0 ? 2.0 : 1.0));
            EXPECT_EQ(store.value("pointerScale"), std::optional<Value>(i % 2 == 0 ? 2.0 : 1.0));
        }
        EXPECT_FALSE(fs::exists(file)) << "no write before it is due";
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(JsonSettingsStore(file).value("pointerScale"), std::optional<Value>(2.0));
        store.set("hostPowerPolicy", std::string("off"));
        store.set("pointerScale", 3.0);
    }
    JsonSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("pointerScale"), std::optional<Value>(3.0))
        << "the destructor wrote what was pending";
    EXPECT_EQ(reopened.value("hostPowerPolicy"), std::optional<Value>(std::string("off")));
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"settings.json"});
}

// Without flush() or the destructor the store's own thread writes, once the
// delay has passed.
TEST_F(JsonSettingsStoreTest, ADueWriteIsMadeByTheStoreItself) {
    JsonSettingsStore store(file, std::chrono::milliseconds(1));
    store.set("hostEnabled", true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (contents(file).find("hostEnabled") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(JsonSettingsStore(file).value("hostEnabled"), std::optional<Value>(true));
}

// A process killed between writing its temporary file and renaming it
// leaves the file behind; the next start removes such files, and nothing
// else beside the settings.
TEST_F(JsonSettingsStoreTest, TemporariesLeftByAKilledWriteAreRemovedAtTheStart) {
    fs::create_directories(file.parent_path());
    writeText(file, R"({"hostEnabled":true})");
    const std::vector<std::string> leftovers = {"settings.json.tmp-a8Zq0x", "settings.json.tmp-backup",
                                                // as earlier versions named them
                                                "settings.json.K3vQ9w", "settings.json.ab12cd"};
    const std::vector<std::string> kept = {"settings.json",         "settings.json.backup",
                                           "settings.json.corrupt", "settings.json.tmp-a8Zq0x1",
                                           "other.json.K3vQ9w",     "settings.json.K3vQ9"};
    for (const auto& name : leftovers) {
        writeText(file.parent_path() / name, R"({"hostEnabled":fa)");
    }
    for (const auto& name : kept) {
        if (name != "settings.json") {
            writeText(file.parent_path() / name, "{}");
        }
    }
    JsonSettingsStore store(file);
    EXPECT_EQ(store.value("hostEnabled"), std::optional<Value>(true));
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(file.parent_path()), expected);
}

TEST(JsonSettingsStorePath, FollowsTheConfigurationFolderOfTheUser) {
    struct Row {
        const char* name;
        const char* xdgConfigHome;
        fs::path expected;
    };
    const std::vector<Row> rows = {
        {.name = "set", .xdgConfigHome = "/xdg", .expected = "/xdg/halvorine/settings.json"},
        {.name = "unset", .xdgConfigHome = nullptr, .expected = "/home/u/.config/halvorine/settings.json"},
        {.name = "empty", .xdgConfigHome = "", .expected = "/home/u/.config/halvorine/settings.json"},
        {.name = "relative", .xdgConfigHome = "conf", .expected = "/home/u/.config/halvorine/settings.json"},
    };
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::optional<std::string> savedXdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    ::setenv("HOME", "/home/u", 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.xdgConfigHome) {
            ::setenv("XDG_CONFIG_HOME", row.xdgConfigHome, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(JsonSettingsStore::defaultPath(), row.expected);
    }
    for (const auto& [name, saved] : {std::pair{"XDG_CONFIG_HOME", savedXdg}, std::pair{"HOME", savedHome}}) {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

} // namespace
} // namespace halvorine
