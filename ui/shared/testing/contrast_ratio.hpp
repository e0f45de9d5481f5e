#pragma once

#include <QObject>

namespace halvorine::ui {

// The contrast ratio of two colours as the accessibility guidelines count
// it, (L1 + 0.05) / (L2 + 0.05) with L the relative luminance of each: 1
// for equal colours, 21 for black on white; 3 is the least for a control's
// state, 4.5 for text. QML tests probe pixels and ask `testContrast.ratio`
// with the channels of two of them (0 to 255).
class ContrastRatio : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    static double luminance(double red, double green, double blue);
    Q_INVOKABLE static double ratio(double red1, double green1, double blue1, double red2, double green2,
                                    double blue2);
};

} // namespace halvorine::ui
