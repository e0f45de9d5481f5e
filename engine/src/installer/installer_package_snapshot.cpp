#include "halvorine/engine/installer/installer_package_snapshot.hpp"

#include "halvorine/core/base/uuid.hpp"

#include <string>
#include <system_error>

namespace halvorine::InstallerPackageSnapshot {

namespace fs = std::filesystem;

fs::path create(const fs::path& package, const fs::path& directory) {
    const fs::path folder = directory / (std::string(folderPrefix) + Uuid::random().upperText());
    std::error_code error;
    // A folder that is already there is not ours to fill.
    if (!fs::create_directory(folder, error)) {
        throw fs::filesystem_error("cannot make the installer folder", folder,
                                   error ? error : std::make_error_code(std::errc::file_exists));
    }
    // The folder is made with the process's default mode first; it is empty
    // until its mode is the owner's alone, and the folder it sits in is the
    // user's private runtime folder anyway.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    const fs::path copy = folder / fileName;
    if (!error) {
        fs::copy_file(package, copy, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw fs::filesystem_error("cannot copy the microphone package", package, copy, error);
    }
    return copy;
}

} // namespace halvorine::InstallerPackageSnapshot
