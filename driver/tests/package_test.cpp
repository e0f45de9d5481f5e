// The driver's package as the system's installer sees it: what it holds,
// that dpkg installs and removes it in a throw-away root, and what its two
// maintainer scripts do with the sessions open at the time, against fake
// loginctl and systemctl commands.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Output {
    int status = -1;
    std::string text;
};

// Only the test's own paths and fixed words go into these commands.
Output shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.text.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "halvorine-package.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const std::vector<std::string> installed = {
    "usr/lib/halvorine/HalvorineMicrophone.so",
    "usr/lib/halvorine/app.halvorine.microphone/DeviceIcon.icns",
    "usr/bin/halvorine-microphone-host",
    "usr/lib/systemd/user/halvorine-microphone.service",
    "usr/lib/systemd/user/default.target.wants/halvorine-microphone.service",
};

TEST(MicrophonePackage, HoldsTheModuleTheHostAndTheUserService) {
    const auto listing = shell(std::string("dpkg-deb -c '") + HALVORINE_MICROPHONE_PACKAGE + "'");
    ASSERT_EQ(listing.status, 0) << listing.text;
    for (const auto& file : installed) {
        EXPECT_NE(listing.text.find("./" + file), std::string::npos) << file << " in\n" << listing.text;
    }
    EXPECT_NE(listing.text.find(
                  "default.target.wants/halvorine-microphone.service -> ../halvorine-microphone.service"),
              std::string::npos)
        << "enabled for every user";
    const auto control =
        shell(std::string("dpkg-deb -f '") + HALVORINE_MICROPHONE_PACKAGE + "' Package Depends");
    EXPECT_NE(control.text.find("Package: halvorine-microphone"), std::string::npos) << control.text;
    EXPECT_NE(control.text.find("libpulse0"), std::string::npos) << control.text;
}

TEST(MicrophonePackage, InstallsIntoAThrowAwayRootAndComesOutAgain) {
    Scratch root;
    // A dpkg database with nothing installed.
    const fs::path database = root.path() / "var/lib/dpkg";
    fs::create_directories(database / "info");
    fs::create_directories(database / "updates");
    std::ofstream(database / "status").close();
    // The scripts run here, not chrooted (there is no shell in the root),
    // and see DPKG_ROOT: they leave the sessions of this machine alone.
    const std::string dpkg = "dpkg --root='" + root.path().string() +
                             "' --force-not-root --force-script-chrootless --log=/dev/null";

    const auto install = shell(dpkg + " --force-depends -i '" + HALVORINE_MICROPHONE_PACKAGE + "'");
    ASSERT_EQ(install.status, 0) << install.text;
    for (const auto& file : installed) {
        EXPECT_TRUE(fs::exists(root.path() / file)) << file;
    }
    const auto unit = contents(root.path() / "usr/lib/systemd/user/halvorine-microphone.service");
    EXPECT_NE(unit.find("ExecStart=/usr/bin/halvorine-microphone-host\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos) << unit;
    const auto status = shell(dpkg + " -s halvorine-microphone");
    EXPECT_NE(status.text.find("Status: install ok installed"), std::string::npos) << status.text;

    const auto remove = shell(dpkg + " -r halvorine-microphone");
    ASSERT_EQ(remove.status, 0) << remove.text;
    for (const auto& file : installed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / file))) << file;
    }
}

// The maintainer scripts on their own, with the session commands faked.
class MaintainerScripts : public ::testing::Test {
  protected:
    Scratch scratch;
    fs::path bin = scratch.path() / "bin";
    fs::path calls = scratch.path() / "calls";

    void SetUp() override {
        fs::create_directories(bin);
        // Two users logged in; reaching bob's session fails.
        write("loginctl", "#!/bin/sh\n"
                          "[ \"$1 $2\" = 'list-users --no-legend' ] || exit 1\n"
                          "printf '1000 alice\\n1001 bob\\n'\n");
        write("systemctl", "#!/bin/sh\n"
                           "echo \"$*\" >> '" +
                               calls.string() +
                               "'\n"
                               "case \"$*\" in *bob@*) exit 1;; esac\n");
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(bin / name) << text;
        fs::permissions(bin / name, fs::perms::owner_all);
    }

    // Runs a script with only the fakes on PATH.
    Output run(const std::string& script, const std::string& argument, const std::string& environment = "") {
        return shell("env -i PATH='" + bin.string() + "' " + environment + " /bin/sh '" +
                     HALVORINE_PACKAGE_SCRIPTS + "/" + script + "' " + argument);
    }

    std::string called() const { return fs::exists(calls) ? contents(calls) : ""; }
};

TEST_F(MaintainerScripts, StartAndStopTheServiceInTheSessionsOpenNow) {
    struct Case {
        const char* name;
        const char* script;
        const char* argument;
        const char* environment;
        bool withLoginctl;
        std::string calls;
    };
    const Case cases[] = {
        {"installed: every session reloads and restarts it", "postinst", "configure", "", true,
         "--user --machine=alice@ daemon-reload\n"
         "--user --machine=alice@ restart halvorine-microphone.service\n"
         "--user --machine=bob@ daemon-reload\n"
         "--user --machine=bob@ restart halvorine-microphone.service\n"},
        {"removed: every session stops it", "prerm", "remove", "", true,
         "--user --machine=alice@ stop halvorine-microphone.service\n"
         "--user --machine=bob@ stop halvorine-microphone.service\n"},
        {"an upgrade's old version keeps it running", "prerm", "upgrade 0.2.0", "", true, ""},
        {"an aborted upgrade touches nothing", "postinst", "abort-upgrade 0.1.0", "", true, ""},
        {"installed into another root", "postinst", "configure", "DPKG_ROOT=/elsewhere", true, ""},
        {"no session manager", "postinst", "configure", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        if (!c.withLoginctl) {
            fs::remove(bin / "loginctl");
        }
        const auto result = run(c.script, c.argument, c.environment);
        EXPECT_EQ(result.status, 0) << result.text;
        EXPECT_EQ(result.text, "") << "nothing printed into the installer's log";
        EXPECT_EQ(called(), c.calls);
        if (!c.withLoginctl) {
            SetUp();
        }
    }
}

} // namespace
