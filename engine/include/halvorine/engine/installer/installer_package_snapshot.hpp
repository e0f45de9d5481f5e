#pragma once

#include <filesystem>

namespace halvorine {

// A private copy of the microphone driver's package, for the system's
// installer to open: the installer runs after we return and may take its
// time, so it must not read the application's own file, and nobody else may
// swap the copy underneath it.
namespace InstallerPackageSnapshot {

// The folder made for each copy, followed by a new upper-case UUID.
inline constexpr const char* folderPrefix = "Halvorine-Installer-";
inline constexpr const char* fileName = "Halvorine-Microphone.deb";

// Copies `package` into a new folder of the user's own (mode 0700) inside
// `directory`, which must exist: no folder on the way is made. Returns the
// copy, which nothing removes later; throws std::filesystem::filesystem_error
// when the folder cannot be made or the copy fails, and then leaves no folder
// behind.
std::filesystem::path create(const std::filesystem::path& package, const std::filesystem::path& directory);

} // namespace InstallerPackageSnapshot
} // namespace halvorine
