#pragma once

#include <filesystem>

namespace halvorine {

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, or
// ~/.config when it is unset or not absolute (the home folder from $HOME,
// else from the user database).
std::filesystem::path configHome();

} // namespace halvorine
