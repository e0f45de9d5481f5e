#include "view_text_keys.hpp"

#include "halvorine/ui/shared/vemo_help_catalogue.hpp"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

namespace halvorine::ui {

std::set<std::string> viewTextKeys(const QStringList& qmlFiles) {
    std::set<std::string> keys;
    const TextLookup recording = [&](std::string_view key) {
        keys.emplace(key);
        return QString();
    };
    connectionHelpTopics(recording);
    keyboardHelpTopics(recording);
    const QRegularExpression literal(QStringLiteral(R"(\bL\("((?:[^"\\]|\\.)*)\")"));
    for (const QString& path : qmlFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("cannot read " + path.toStdString());
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(text); match.hasNext();) {
            keys.insert(match.next().captured(1).toStdString());
        }
    }
    return keys;
}

QStringList qmlFilesUnder(const QString& root) {
    QStringList files;
    for (QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        files.append(it.next());
    }
    return files;
}

} // namespace halvorine::ui
