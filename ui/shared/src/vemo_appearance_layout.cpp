#include "halvorine/ui/shared/vemo_appearance_layout.hpp"

#include <QVariantMap>

namespace halvorine::ui {

void VemoAppearanceLayout::setIconOnly(bool value) {
    if (iconOnly_ == value) {
        return;
    }
    iconOnly_ = value;
    Q_EMIT changed();
}

void VemoAppearanceLayout::setCompact(bool value) {
    if (compact_ == value) {
        return;
    }
    compact_ = value;
    Q_EMIT changed();
}

QVariantList VemoAppearanceLayout::choices() const {
    auto choice = [](const char* value, const char* symbol, const char* title) {
        return QVariantMap{{QStringLiteral("value"), QString::fromUtf8(value)},
                           {QStringLiteral("symbol"), QString::fromUtf8(symbol)},
                           {QStringLiteral("title"), QString::fromUtf8(title)}};
    };
    return {choice("automatic", "circle.lefthalf.filled", "Automatic"), choice("light", "sun.max", "Light"),
            choice("dark", "moon", "Dark")};
}

double VemoAppearanceLayout::symbolSize() const {
    if (!iconOnly_) {
        return 0;
    }
    return compact_ ? 14 : 13;
}

double VemoAppearanceLayout::symbolFrame() const {
    if (!iconOnly_) {
        return 0;
    }
    return compact_ ? 34 : 30;
}

double VemoAppearanceLayout::capsuleHeight() const {
    if (!iconOnly_) {
        return 0;
    }
    return compact_ ? 44 : 36;
}

double VemoAppearanceLayout::capsuleInset() const {
    return iconOnly_ && !compact_ ? 4 : 0;
}

} // namespace halvorine::ui
