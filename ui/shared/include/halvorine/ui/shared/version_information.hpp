#pragma once

#include "halvorine/ui/shared/url_opener.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace halvorine::ui {

// What the About block shows and does: the version line from the
// application's information record, and the two legal documents opened in
// the browser. In QML: the singleton VersionInformation.
class VersionInformation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap information READ information WRITE setInformation NOTIFY informationChanged)
    Q_PROPERTY(QString value READ value NOTIFY informationChanged)

  public:
    VersionInformation(UrlOpener& opener, QObject* parent = nullptr);

    // The version line's value, "2.1 (45)": version, a space, the build in
    // parentheses; "—" stands for a value that is missing or not a text.
    static QString valueFor(const QVariantMap& information);

    QVariantMap information() const { return information_; }
    // The gallery and the tests show records of their own.
    void setInformation(const QVariantMap& information);
    QString value() const { return valueFor(information_); }

    void setUrlOpener(UrlOpener& opener) { opener_ = &opener; }

    // The address of the legal document named by its raw value ("privacy",
    // "terms") in the user's language as it is now; empty for any other text.
    Q_INVOKABLE QString legalUrl(const QString& document) const;
    // Opens that address in the browser; false when no browser took it, so
    // the block can say so beside the link. Does nothing for an unknown name.
    Q_INVOKABLE bool openLegalDocument(const QString& document);

  Q_SIGNALS:
    void informationChanged();

  private:
    UrlOpener* opener_;
    QVariantMap information_;
};

} // namespace halvorine::ui
