#pragma once

#include "halvorine/engine/ports/installer_launcher.hpp"

#include <functional>
#include <vector>

namespace halvorine::testing {

// Opens nothing: it keeps what it was asked to open, and the test finishes
// each opening as the system's handler would.
class FakeInstallerLauncher : public InstallerLauncher {
  public:
    std::optional<std::filesystem::path> package() override { return packagePath; }
    std::filesystem::path temporaryDirectory() override { return directory; }
    bool open(const std::filesystem::path& file, std::function<void(bool)> finished) override {
        opened.push_back(file);
        if (refuseOpen) {
            return false;
        }
        finishes.push_back(std::move(finished));
        return true;
    }

    std::optional<std::filesystem::path> packagePath;
    std::filesystem::path directory;
    bool refuseOpen = false;
    std::vector<std::filesystem::path> opened;
    std::vector<std::function<void(bool)>> finishes;
};

} // namespace halvorine::testing
