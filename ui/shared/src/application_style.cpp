#include "halvorine/ui/shared/application_style.hpp"

#include "halvorine/core/base/localization.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>

namespace halvorine::ui {

void useApplicationStyle() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Korean lines hold Latin letters too ("Mac", "iPhone", "QR"). The
    // desktop's default family has no Hangul, so each line came out in two
    // families; this one draws both alike.
    if (VemoLocalization::language(VemoLocalization::preferredLanguages()) == "ko") {
        QFont font = QGuiApplication::font();
        font.setFamilies({QStringLiteral("Noto Sans CJK KR")});
        QGuiApplication::setFont(font);
    }
}

} // namespace halvorine::ui
