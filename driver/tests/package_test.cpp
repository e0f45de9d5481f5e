// The driver's package as the system's installer sees it: what it holds,
// that Debian's own review finds no error in it, that dpkg installs,
// removes and purges it in a throw-away root without leaving anything
// behind, and what its maintainer scripts do with the sessions open at the
// time, against fake loginctl, systemctl, deb-systemd-helper and
// deb-systemd-invoke commands.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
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
    "usr/share/doc/halvorine-microphone/copyright",
    "usr/share/doc/halvorine-microphone/changelog.gz",
    "usr/share/man/man1/halvorine-microphone-host.1.gz",
};
// Where postinst enables the user service for everybody.
const std::string enabled = "etc/systemd/user/graphical-session.target.wants/halvorine-microphone.service";

// Every file and link under `root` but dpkg's own records. Empty folders
// are the system's layout (etc/systemd/user), not something of ours.
std::vector<std::string> everythingIn(const fs::path& root) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), root).string();
        if (relative == "var/lib/dpkg" || relative == "var/log") {
            it.disable_recursion_pending();
        } else if (!it->is_directory() || it->is_symlink()) {
            found.push_back(relative);
        }
    }
    return found;
}

TEST(MicrophonePackage, HoldsTheModuleTheHostAndTheUserService) {
    const auto listing = shell(std::string("dpkg-deb -c '") + HALVORINE_MICROPHONE_PACKAGE + "'");
    ASSERT_EQ(listing.status, 0) << listing.text;
    for (const auto& file : installed) {
        EXPECT_NE(listing.text.find("./" + file), std::string::npos) << file << " in\n" << listing.text;
    }
    EXPECT_EQ(listing.text.find(".wants/"), std::string::npos)
        << "enabled by a link the package ships, which nobody can disable";
    const auto control =
        shell(std::string("dpkg-deb -f '") + HALVORINE_MICROPHONE_PACKAGE + "' Package Depends Maintainer");
    EXPECT_NE(control.text.find("Package: halvorine-microphone"), std::string::npos) << control.text;
    // The versions the binaries need, not just the libraries' names.
    EXPECT_NE(control.text.find("libc6 (>= 2."), std::string::npos) << control.text;
    EXPECT_NE(control.text.find("libstdc++6 (>= "), std::string::npos) << control.text;
    EXPECT_NE(control.text.find("libpulse0 (>= "), std::string::npos) << control.text;
    EXPECT_NE(control.text.find("pulseaudio | pipewire-pulse"), std::string::npos) << control.text;
    EXPECT_NE(control.text.find("Maintainer: Halvorine <"), std::string::npos) << control.text;
}

TEST(MicrophonePackage, DebiansReviewFindsNoErrorOrWarning) {
    const auto review = shell(std::string("lintian --no-cfg '") + HALVORINE_MICROPHONE_PACKAGE + "'");
    ASSERT_NE(review.status, 127) << "lintian is missing (scripts/install-deps installs it)";
    std::istringstream lines(review.text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    }
}

TEST(MicrophonePackage, InstallsIntoAThrowAwayRootAndLeavesNothingBehind) {
    Scratch root;
    // A dpkg database with nothing installed.
    const fs::path database = root.path() / "var/lib/dpkg";
    fs::create_directories(database / "info");
    fs::create_directories(database / "updates");
    std::ofstream(database / "status").close();
    // The scripts run here, not chrooted (there is no shell in the root),
    // and see DPKG_ROOT: they leave the sessions of this machine alone, and
    // Debian's helper enables the service in the root.
    const std::string dpkg = "dpkg --root='" + root.path().string() +
                             "' --force-not-root --force-script-chrootless --log=/dev/null";

    const auto install = shell(dpkg + " --force-depends -i '" + HALVORINE_MICROPHONE_PACKAGE + "'");
    ASSERT_EQ(install.status, 0) << install.text;
    for (const auto& file : installed) {
        EXPECT_TRUE(fs::exists(root.path() / file)) << file;
    }
    const auto unit = contents(root.path() / "usr/lib/systemd/user/halvorine-microphone.service");
    EXPECT_NE(unit.find("ExecStart=/usr/bin/halvorine-microphone-host\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=graphical-session.target"), std::string::npos) << unit;
    // Started by the package in every user's service manager, it skips
    // those with no desktop.
    EXPECT_NE(unit.find("ConditionEnvironment=|DISPLAY\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ConditionEnvironment=|WAYLAND_DISPLAY\n"), std::string::npos) << unit;
    EXPECT_EQ(fs::read_symlink(root.path() / enabled), "/usr/lib/systemd/user/halvorine-microphone.service");
    const auto status = shell(dpkg + " -s halvorine-microphone");
    EXPECT_NE(status.text.find("Status: install ok installed"), std::string::npos) << status.text;

    const auto remove = shell(dpkg + " -r halvorine-microphone");
    ASSERT_EQ(remove.status, 0) << remove.text;
    for (const auto& file : installed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / file))) << file;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / enabled))) << "a link to a unit that is gone";

    const auto purge = shell(dpkg + " --purge halvorine-microphone");
    ASSERT_EQ(purge.status, 0) << purge.text;
    EXPECT_EQ(everythingIn(root.path()), std::vector<std::string>{});
}

// The maintainer scripts on their own, with the session commands faked.
class MaintainerScripts : public ::testing::Test {
  protected:
    Scratch scratch;
    fs::path bin = scratch.path() / "bin";
    fs::path calls = scratch.path() / "calls";

    void SetUp() override {
        fs::create_directories(bin);
        // Two users logged in: alice at her desktop, bob only over ssh.
        write("loginctl", "#!/bin/sh\n"
                          "[ \"$1 $2\" = 'list-users --no-legend' ] || exit 1\n"
                          "printf '1000 alice\\n1001 bob\\n'\n");
        write("systemctl", "#!/bin/sh\n"
                           "echo \"$*\" >> '" +
                               calls.string() + "'\n");
        write("deb-systemd-invoke", "#!/bin/sh\n"
                                    "echo \"deb-systemd-invoke $*\" >> '" +
                                        calls.string() + "'\n");
        // An administrator who disabled the service is remembered.
        write("deb-systemd-helper", "#!/bin/sh\n"
                                    "echo \"deb-systemd-helper $*\" >> '" +
                                        calls.string() +
                                        "'\n"
                                        "case \"$*\" in *was-enabled*) [ -z \"$DISABLED\" ];; esac\n");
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

TEST_F(MaintainerScripts, EnableStartAndStopTheServiceAndTakeItBack) {
    const std::string enable = "deb-systemd-helper --quiet --user was-enabled halvorine-microphone.service\n"
                               "deb-systemd-helper --user enable halvorine-microphone.service\n";
    const std::string reload = "--user --machine=alice@ daemon-reload\n"
                               "--user --machine=bob@ daemon-reload\n";
    const std::string restart = "deb-systemd-invoke --user restart halvorine-microphone.service\n";
    struct Case {
        const char* name;
        const char* script;
        const char* argument;
        const char* environment;
        // A command the machine does not have.
        const char* missing;
        std::string calls;
    };
    const Case cases[] = {
        {"installed: enabled, every service manager reads it, the helper restarts it", "postinst",
         "configure", "", "", enable + reload + restart},
        {"installed again after the administrator disabled it", "postinst", "configure", "DISABLED=1", "",
         "deb-systemd-helper --quiet --user was-enabled halvorine-microphone.service\n"
         "deb-systemd-helper --user update-state halvorine-microphone.service\n" +
             reload + restart},
        {"removed: the helper stops it everywhere", "prerm", "remove", "", "",
         "deb-systemd-invoke --user stop halvorine-microphone.service\n"},
        {"removed: the link goes", "postrm", "remove", "", "",
         "deb-systemd-helper --user disable halvorine-microphone.service\n"},
        {"purged: the helper's record goes", "postrm", "purge", "", "",
         "deb-systemd-helper --user purge halvorine-microphone.service\n"},
        {"an upgrade's old version keeps it running", "prerm", "upgrade 0.2.0", "", "", ""},
        {"an upgrade keeps everything", "postrm", "upgrade 0.2.0", "", "", ""},
        {"an aborted upgrade enables it again, touching no session", "postinst", "abort-upgrade 0.1.0", "",
         "", enable},
        {"installed into another root", "postinst", "configure", "DPKG_ROOT=/elsewhere", "", enable},
        {"removed from another root", "prerm", "remove", "DPKG_ROOT=/elsewhere", "", ""},
        {"no session list", "postinst", "configure", "", "loginctl", enable + restart},
        {"no helper to start it", "postinst", "configure", "", "deb-systemd-invoke", enable + reload},
        {"no helper to stop it", "prerm", "remove", "", "deb-systemd-invoke", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        if (*c.missing) {
            fs::remove(bin / c.missing);
        }
        const auto result = run(c.script, c.argument, c.environment);
        EXPECT_EQ(result.status, 0) << result.text;
        EXPECT_EQ(result.text, "") << "nothing printed into the installer's log";
        EXPECT_EQ(called(), c.calls);
        if (*c.missing) {
            SetUp();
        }
    }
}

} // namespace
