#pragma once

#include <QVariantMap>

namespace halvorine::ui {

// The application's information record, written at build time: "version"
// (the project's version, e.g. "0.1.0") and "build" (the checkout's commit
// count, absent when the tree was built outside a checkout).
QVariantMap applicationInformation();

} // namespace halvorine::ui
