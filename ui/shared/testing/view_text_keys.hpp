#pragma once

#include <QStringList>
#include <set>
#include <string>

namespace halvorine::ui {

// The English keys a set of views can show: every text of both help
// catalogues and each literal L("…") in the given QML files (resource paths).
// A file that cannot be read throws, which fails the calling test.
std::set<std::string> viewTextKeys(const QStringList& qmlFiles);

// Every QML file of the resources under `root`, e.g. ":/Halvorine".
QStringList qmlFilesUnder(const QString& root);

} // namespace halvorine::ui
