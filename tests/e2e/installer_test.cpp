// Installing the microphone from the host controller on the Linux adapter:
// the built package copied into a private folder and handed to xdg-open,
// here a fake on PATH that notes what it was given and ends as told.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/platform/xdg_installer_launcher.hpp"
#include "temporary_folder.hpp"

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string failure = "Could not open the microphone installer. Try again.";
const std::string noOpener =
    "Could not open the microphone installer: this computer has no program that opens software packages.";
const std::string missing = "This installation of Halvorine does not include the microphone package.";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InstallerTest : public ::testing::Test {
  public:
    TemporaryFolder scratch;
    fs::path bin = scratch.path() / "bin";
    fs::path runtime = scratch.path() / "run";
    fs::path opened = scratch.path() / "opened";
    // The sockets the opener found open in itself.
    fs::path sockets = scratch.path() / "sockets";
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";

    asio::io_context engine;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(engine);
    std::shared_ptr<Executor> engineExecutor = AsioExecutor::onContext(engine);
    testing::FakeHostServices fakes{engineExecutor};
    std::shared_ptr<HostModel> model;

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        // Notes its argument, then ends with the status the test left for
        // it (0 when none).
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\n"
               "for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep socket >> '"
            << sockets.string()
            << "'\n"
               "echo \"$1\" >> '"
            << opened.string()
            << "'\n"
               "exit \"$(cat '"
            << (scratch.path() / "status").string() << "' 2>/dev/null || echo 0)\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    }
    void TearDown() override {
        model.reset();
        engine.poll();
        ::setenv("PATH", path.c_str(), 1);
    }

    void create(XdgInstallerLauncher::Options options) {
        HostServices services = fakes.services();
        services.installer = std::make_shared<XdgInstallerLauncher>(std::move(options));
        model = HostModel::create(services, engineExecutor, {.sessionPort = 0});
    }

    // The files xdg-open was given, once it has been given `count`.
    std::vector<fs::path> openedFiles(std::size_t count) {
        std::vector<fs::path> files;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            files.clear();
            std::istringstream lines(fs::exists(opened) ? contents(opened) : "");
            for (std::string line; std::getline(lines, line);) {
                files.emplace_back(line);
            }
            if (files.size() >= count) {
                break;
            }
            engine.run_for(5ms);
        }
        return files;
    }

    // Runs the engine until the controller says why the installer did not
    // open (`text`, in English); false when it has not said so after `limit`.
    bool failureShown(std::chrono::milliseconds limit, const std::string& text = failure) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (model->state().microphoneInstallIssue != L(text) &&
               std::chrono::steady_clock::now() < deadline) {
            engine.run_for(5ms);
        }
        return model->state().microphoneInstallIssue == L(text);
    }
};

TEST_F(InstallerTest, OpensAPrivateCopyOfThePackageEachTime) {
    create({.package = HALVORINE_MICROPHONE_PACKAGE, .temporaryDirectory = runtime});
    model->installMicrophone();
    model->installMicrophone();
    const auto files = openedFiles(2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].parent_path(), files[1].parent_path());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(file.filename(), "Halvorine-Microphone.deb");
        const fs::path folder = file.parent_path();
        EXPECT_EQ(folder.parent_path(), runtime);
        const std::string name = folder.filename();
        ASSERT_TRUE(name.starts_with("Halvorine-Installer-"));
        const auto id = Uuid::parse(name.substr(20));
        ASSERT_TRUE(id);
        EXPECT_EQ(id->upperText(), name.substr(20));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        // Left in place for the installer, which may read it much later.
        EXPECT_EQ(contents(file), contents(HALVORINE_MICROPHONE_PACKAGE));
    }
    EXPECT_FALSE(failureShown(200ms));
}

// The opener, and the installer it starts, may run for long: a socket of
// ours that went with it would keep a listener's port taken. Even one made
// without the close-on-exec flag (as one made on another thread may still be
// for a moment) stays behind.
TEST_F(InstallerTest, TheOpenerInheritsNoSocket) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    create({.package = HALVORINE_MICROPHONE_PACKAGE, .temporaryDirectory = runtime});
    model->installMicrophone();
    ASSERT_EQ(openedFiles(1).size(), 1u);
    ::close(socket);
    EXPECT_EQ(fs::exists(sockets) ? contents(sockets) : "", "");
}

TEST_F(InstallerTest, SaysSoWhenThePackageCannotBeOpened) {
    struct Case {
        const char* name;
        std::function<XdgInstallerLauncher::Options(InstallerTest&)> options;
        // xdg-open was started with a copy.
        bool opened;
        // The folder made for the copy stays.
        bool folderStays;
        // What the user reads, in English.
        std::string issue = failure;
    };
    const Case cases[] = {
        {.name = "xdg-open fails",
         .options =
             [](InstallerTest& t) {
                 std::ofstream(t.scratch.path() / "status") << "4\n";
                 return XdgInstallerLauncher::Options{.package = HALVORINE_MICROPHONE_PACKAGE,
                                                      .temporaryDirectory = t.runtime};
             },
         .opened = true,
         .folderStays = true},
        {.name = "there is no xdg-open",
         .options =
             [](InstallerTest& t) {
                 return XdgInstallerLauncher::Options{.package = HALVORINE_MICROPHONE_PACKAGE,
                                                      .temporaryDirectory = t.runtime,
                                                      .opener = "halvorine-no-such-opener"};
             },
         .opened = false,
         .folderStays = true,
         .issue = noOpener},
        {.name = "the runtime folder is missing",
         .options =
             [](InstallerTest& t) {
                 return XdgInstallerLauncher::Options{.package = HALVORINE_MICROPHONE_PACKAGE,
                                                      .temporaryDirectory = t.runtime / "missing"};
             },
         .opened = false,
         .folderStays = false},
        // A folder in the package's place cannot be read as a file, whoever
        // the test runs as.
        {.name = "the package cannot be read",
         .options =
             [](InstallerTest& t) {
                 fs::create_directory(t.scratch.path() / "unreadable.deb");
                 return XdgInstallerLauncher::Options{.package = t.scratch.path() / "unreadable.deb",
                                                      .temporaryDirectory = t.runtime};
             },
         .opened = false,
         .folderStays = false},
        {.name = "this build carries no package",
         .options =
             [](InstallerTest& t) {
                 return XdgInstallerLauncher::Options{.package = t.scratch.path() / "missing.deb",
                                                      .temporaryDirectory = t.runtime};
             },
         .opened = false,
         .folderStays = false,
         .issue = missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove_all(runtime);
        fs::remove(opened);
        fs::remove(scratch.path() / "status");
        SetUp();
        create(c.options(*this));
        model->installMicrophone();
        EXPECT_TRUE(failureShown(20s, c.issue));
        EXPECT_FALSE(model->state().error);
        EXPECT_EQ(openedFiles(c.opened ? 1 : 0).size(), c.opened ? 1u : 0u);
        EXPECT_EQ(fs::exists(runtime) && !fs::is_empty(runtime), c.folderStays);
    }
}

} // namespace
} // namespace halvorine
