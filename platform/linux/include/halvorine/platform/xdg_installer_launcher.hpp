#pragma once

#include "halvorine/engine/ports/installer_launcher.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace halvorine {

// The microphone driver's package as the application carries it, the user's
// runtime folder for the private copy, and xdg-open to hand the copy to
// whatever installs packages on this desktop.
//
// The opener is started and not waited for; a thread of its own waits and
// reports how it ended, unless the launcher is gone by then.
class XdgInstallerLauncher : public InstallerLauncher {
  public:
    struct Options {
        // The package; empty for the application's own, in
        // ../share/halvorine/ from the program's folder.
        std::filesystem::path package;
        // Where copies go; empty for $XDG_RUNTIME_DIR, or the system's
        // temporary folder where that is not set.
        std::filesystem::path temporaryDirectory;
        // The program that opens the copy, looked up on PATH.
        std::string opener = "xdg-open";
    };

    XdgInstallerLauncher();
    explicit XdgInstallerLauncher(Options options);
    ~XdgInstallerLauncher() override;
    XdgInstallerLauncher(const XdgInstallerLauncher&) = delete;
    XdgInstallerLauncher& operator=(const XdgInstallerLauncher&) = delete;

    std::optional<std::filesystem::path> package() override;
    std::filesystem::path temporaryDirectory() override;
    bool open(const std::filesystem::path& file, std::function<void(bool)> finished) override;

    struct Reports;

  private:
    Options options_;
    std::shared_ptr<Reports> reports_;
};

} // namespace halvorine
