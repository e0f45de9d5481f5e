pragma Singleton
import QtQuick

// The named text styles as pixel sizes (one point is one logical pixel).
// The headline is the body size at semibold weight. The small styles are a
// pixel or two above the product's points: they carry errors, countdowns,
// the status line and role lines, and at 10 px (about 7.5 pt on a 96-dpi
// screen) those were hard to read.
QtObject {
    readonly property int largeTitle: 26
    readonly property int title: 22
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 13
    readonly property int subheadline: 12
    readonly property int footnote: 11
    readonly property int caption: 11
    readonly property int caption2: 11
}
