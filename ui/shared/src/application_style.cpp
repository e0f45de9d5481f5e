#include "halvorine/ui/shared/application_style.hpp"

#include <QQuickStyle>

namespace halvorine::ui {

void useApplicationStyle() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

} // namespace halvorine::ui
