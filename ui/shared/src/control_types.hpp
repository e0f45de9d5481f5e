#pragma once

namespace halvorine::ui {

// Registers the pickers', buttons' and settings panels' C++ types in
// "Halvorine.Shared"; called once by registerSharedTypes.
void registerControlTypes(const char* uri);

} // namespace halvorine::ui
