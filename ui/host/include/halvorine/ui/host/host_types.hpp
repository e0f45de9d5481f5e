#pragma once

namespace halvorine::ui {

// Registers the C++ types of "Halvorine.Host" once per process.
void registerHostTypes();

// Registers the controller's test double as "Halvorine.Host.Testing"
// FakeHostController (tests and the gallery only).
void registerHostTestingTypes();

} // namespace halvorine::ui
