// Installing the microphone driver: the private copy of its package on the
// real file system, and what the host controller tells the user when the
// copy or the system's installer fails.
#include "../model/host_rig.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/engine/installer/installer_package_snapshot.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>

namespace halvorine {
namespace {

namespace fs = std::filesystem;
using testing::HostRig;

const std::string installerFailure = "Could not open the microphone installer. Try again.";

// A fresh folder of the test's own, removed with everything in it.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "halvorine-installer.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
        std::ofstream(path_ / "package.deb", std::ios::binary) << packageBytes;
        fs::create_directory(path_ / "base");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path package() const { return path_ / "package.deb"; }
    fs::path base() const { return path_ / "base"; }

    static constexpr const char* packageBytes = "!<arch>\ndebian-binary   not really a package\n";

  private:
    fs::path path_;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        out.push_back(entry.path());
    }
    return out;
}

TEST(InstallerPackageSnapshot, EachCopyGetsAFolderOfTheUsersOwnAndStays) {
    Scratch scratch;
    std::set<fs::path> folders;
    for (int i = 0; i < 2; ++i) {
        const fs::path copy = InstallerPackageSnapshot::create(scratch.package(), scratch.base());
        EXPECT_EQ(copy.filename(), "Halvorine-Microphone.deb");
        EXPECT_EQ(contents(copy), Scratch::packageBytes);
        const fs::path folder = copy.parent_path();
        EXPECT_EQ(folder.parent_path(), scratch.base());
        const std::string name = folder.filename();
        ASSERT_TRUE(name.starts_with("Halvorine-Installer-")) << name;
        const auto id = Uuid::parse(name.substr(std::string("Halvorine-Installer-").size()));
        ASSERT_TRUE(id) << name;
        EXPECT_EQ(id->upperText(), name.substr(name.size() - 36));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(entries(scratch.base()).size(), 2u) << "both copies stay";
}

TEST(InstallerPackageSnapshot, AFailedCopyLeavesNoFolderBehind) {
    struct Case {
        const char* name;
        // The package and the folder to copy into.
        fs::path (*package)(const Scratch&);
        fs::path (*directory)(const Scratch&);
    };
    const Case cases[] = {
        // Intermediate folders are never made.
        {.name = "the base folder does not exist",
         .package = [](const Scratch& s) { return s.package(); },
         .directory = [](const Scratch& s) { return s.base() / "missing"; }},
        // A folder in the package's place cannot be read as a file, whoever
        // the test runs as.
        {.name = "the package cannot be read",
         .package = [](const Scratch& s) { return s.base() / "unreadable.deb"; },
         .directory = [](const Scratch& s) { return s.base(); }},
        {.name = "the package is missing",
         .package = [](const Scratch& s) { return s.path() / "missing.deb"; },
         .directory = [](const Scratch& s) { return s.base(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        fs::create_directory(scratch.base() / "unreadable.deb");
        EXPECT_THROW(InstallerPackageSnapshot::create(c.package(scratch), c.directory(scratch)),
                     fs::filesystem_error);
        for (const auto& entry : entries(scratch.base())) {
            EXPECT_EQ(entry.filename(), "unreadable.deb") << "left behind";
        }
        EXPECT_FALSE(fs::exists(scratch.base() / "missing"));
    }
}

// The failure is told where the user asked, the settings' microphone row,
// not in the main window's error line that the sheet covers; and it names
// its cause, asking for another attempt only where one may help.
TEST(HostModelInstaller, SaysWhyTheInstallerDidNotOpen) {
    struct Case {
        const char* name;
        bool package;
        bool baseExists;
        bool refuseOpen;
        // What the system's handler reports, if it was started.
        bool handlerSucceeds;
        bool opened;
        // The issue's English text; none when the installer opens.
        const char* issue;
    };
    const char* const missing = "This installation of Halvorine does not include the microphone package.";
    const char* const noOpener =
        "Could not open the microphone installer: this computer has no program that opens software packages.";
    const Case cases[] = {
        {"the installer opens", true, true, false, true, true, nullptr},
        {"this installation carries no package", false, true, false, true, false, missing},
        {"the copy cannot be made", true, false, false, true, false, installerFailure.c_str()},
        {"nothing can open the package", true, true, true, true, true, noOpener},
        {"the handler fails", true, true, false, false, true, installerFailure.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        HostRig rig;
        auto& installer = *rig.fakes.installer;
        if (c.package) {
            installer.packagePath = scratch.package();
        }
        installer.directory = c.baseExists ? scratch.base() : scratch.base() / "missing";
        installer.refuseOpen = c.refuseOpen;
        rig.create();
        rig.model->installMicrophone();
        rig.context.runPending();
        ASSERT_EQ(installer.opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(contents(installer.opened[0]), Scratch::packageBytes);
        }
        if (!installer.finishes.empty()) {
            EXPECT_FALSE(rig.state().microphoneInstallIssue) << "the handler has not finished yet";
            // From the handler's own thread; the issue lands on the engine.
            installer.finishes[0](c.handlerSucceeds);
            EXPECT_FALSE(rig.state().microphoneInstallIssue);
            rig.context.runPending();
        }
        EXPECT_FALSE(rig.state().error) << "the main window's error line stays as it was";
        if (c.issue) {
            EXPECT_EQ(rig.state().microphoneInstallIssue, L(c.issue));
            ASSERT_FALSE(rig.published.empty());
            EXPECT_EQ(rig.published.back().microphoneInstallIssue, L(c.issue));
        } else {
            EXPECT_FALSE(rig.state().microphoneInstallIssue);
        }
        if (c.opened) {
            EXPECT_TRUE(fs::exists(installer.opened[0])) << "the copy stays for the installer";
        }
    }
}

// A new attempt starts without the last one's issue, and the device
// appearing settles it.
TEST(HostModelInstaller, AnIssueLastsUntilTheNextAttemptOrTheDevice) {
    Scratch scratch;
    HostRig rig;
    auto& installer = *rig.fakes.installer;
    installer.directory = scratch.base();
    rig.create();
    rig.model->installMicrophone();
    rig.context.runPending();
    ASSERT_TRUE(rig.state().microphoneInstallIssue);

    installer.packagePath = scratch.package();
    rig.model->installMicrophone();
    rig.context.runPending();
    EXPECT_FALSE(rig.state().microphoneInstallIssue);

    installer.finishes.at(0)(false);
    rig.context.runPending();
    ASSERT_TRUE(rig.state().microphoneInstallIssue);
    rig.fakes.microphone->present = true;
    rig.context.advance(2 * HostModel::tickInterval);
    EXPECT_TRUE(rig.state().microphoneReady);
    EXPECT_FALSE(rig.state().microphoneInstallIssue);
}

} // namespace
} // namespace halvorine
