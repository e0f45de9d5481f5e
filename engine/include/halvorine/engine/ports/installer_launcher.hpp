#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace halvorine {

// What installing the microphone driver needs of the system: the driver's
// package that the application carries, a place of the user's own for a copy
// of it, and the system's way of opening a package.
class InstallerLauncher {
  public:
    virtual ~InstallerLauncher() = default;

    // The package; none when this build of the application carries none.
    virtual std::optional<std::filesystem::path> package() = 0;
    // The user's own temporary folder, where the copy is made.
    virtual std::filesystem::path temporaryDirectory() = 0;
    // Hands `file` to the system's handler without waiting for it. False when
    // the handler could not be started; otherwise `finished` is called once,
    // from any thread, with whether the handler succeeded.
    virtual bool open(const std::filesystem::path& file, std::function<void(bool succeeded)> finished) = 0;
};

} // namespace halvorine
