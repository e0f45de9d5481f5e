#include "halvorine/ui/shared/application_info.hpp"

#include "application_info_values.hpp"

namespace halvorine::ui {

QVariantMap applicationInformation() {
    QVariantMap information;
    information.insert(QStringLiteral("version"), QString::fromUtf8(generated::applicationVersion));
    if (generated::applicationBuild != nullptr) {
        information.insert(QStringLiteral("build"), QString::fromUtf8(generated::applicationBuild));
    }
    return information;
}

} // namespace halvorine::ui
