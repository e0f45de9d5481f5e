#pragma once

#include <QMetaType>
#include <QObject>

namespace halvorine::ui {

// How the guide lays itself out in the size it is given.
struct VemoGuideLayout {
    Q_GADGET
    Q_PROPERTY(bool wide MEMBER wide CONSTANT)
    Q_PROPERTY(double artworkHeight MEMBER artworkHeight CONSTANT)
    Q_PROPERTY(double artworkScale MEMBER artworkScale CONSTANT)
    Q_PROPERTY(double contentMinimumHeight MEMBER contentMinimumHeight CONSTANT)

  public:
    bool wide = false;               // text and artwork side by side
    double artworkHeight = 0;        // the frame the artwork is given
    double artworkScale = 1;         // of the artwork's 245-high layout
    double contentMinimumHeight = 0; // of the scrolling content

    friend bool operator==(const VemoGuideLayout&, const VemoGuideLayout&) = default;
};

namespace VemoGuideRules {

inline constexpr int pageCount = 3;
inline constexpr int lastPage = pageCount - 1;
// The height the artwork is laid out at before it is scaled down.
inline constexpr double artworkLayoutHeight = 245;

VemoGuideLayout layout(double width, double height);

// What the footer button does on `page`: the page after it, or, on the last
// page, the same page and a request to close.
struct FooterPress {
    int page;
    bool close;
    friend bool operator==(const FooterPress&, const FooterPress&) = default;
};
FooterPress footerPress(int page);
// The page that Back (or the left arrow key) leads to: the one before, and
// the first page stays where it is.
int pageBefore(int page);

} // namespace VemoGuideRules

// The rules for QML, as the singleton GuideRules.
class GuideRules : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(int lastPage READ lastPage CONSTANT)
    Q_PROPERTY(double artworkLayoutHeight READ artworkLayoutHeight CONSTANT)

  public:
    using QObject::QObject;

    int pageCount() const { return VemoGuideRules::pageCount; }
    int lastPage() const { return VemoGuideRules::lastPage; }
    double artworkLayoutHeight() const { return VemoGuideRules::artworkLayoutHeight; }

    Q_INVOKABLE halvorine::ui::VemoGuideLayout layout(double width, double height) const {
        return VemoGuideRules::layout(width, height);
    }
    // The page the footer button leads to from `page`.
    Q_INVOKABLE int pageAfter(int page) const { return VemoGuideRules::footerPress(page).page; }
    // Whether the footer button on `page` closes the guide.
    Q_INVOKABLE bool footerCloses(int page) const { return VemoGuideRules::footerPress(page).close; }
    Q_INVOKABLE int pageBefore(int page) const { return VemoGuideRules::pageBefore(page); }
};

} // namespace halvorine::ui

Q_DECLARE_METATYPE(halvorine::ui::VemoGuideLayout)
