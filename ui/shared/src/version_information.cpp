#include "halvorine/ui/shared/version_information.hpp"

#include "halvorine/ui/shared/application_info.hpp"
#include "halvorine/ui/shared/vemo_legal_document.hpp"

namespace halvorine::ui {

namespace {

QString textOrDash(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("\u2014");
}

} // namespace

VersionInformation::VersionInformation(UrlOpener& opener, QObject* parent)
    : QObject(parent), opener_(&opener), information_(applicationInformation()) {}

QString VersionInformation::valueFor(const QVariantMap& information) {
    return textOrDash(information.value(QStringLiteral("version"))) + QStringLiteral(" (") +
           textOrDash(information.value(QStringLiteral("build"))) + QLatin1Char(')');
}

void VersionInformation::setInformation(const QVariantMap& information) {
    // No comparison first: QVariant finds "45" and 45 equal, and the type is
    // what the version line depends on.
    information_ = information;
    Q_EMIT informationChanged();
}

QString VersionInformation::legalUrl(const QString& document) const {
    const auto chosen = fromRawValue<VemoLegalDocument>(document.toStdString());
    return chosen ? QString::fromStdString(url(*chosen)) : QString();
}

bool VersionInformation::openLegalDocument(const QString& document) {
    const QString address = legalUrl(document);
    return !address.isEmpty() && opener_->open(QUrl(address));
}

} // namespace halvorine::ui
