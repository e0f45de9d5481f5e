// Writes the application icon as <out>/hicolor/<n>x<n>/apps/halvorine.png
// for every side the icon is drawn at, laid out as an icon theme so that the
// tree can be installed under share/icons as it stands.
#include "halvorine/ui/shared/brand_icons.hpp"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
        std::fprintf(stderr, "usage: %s --out <folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int side : halvorine::ui::applicationIconSides) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
        const QString path = out.filePath(folder + QStringLiteral("/halvorine.png"));
        if (!out.mkpath(folder) || !halvorine::ui::applicationIconImage(side).save(path, "PNG")) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
