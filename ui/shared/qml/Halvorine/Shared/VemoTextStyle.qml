pragma Singleton
import QtQuick

// The named text styles as pixel sizes (one point is one logical pixel).
// The headline is the body size at semibold weight.
QtObject {
    readonly property int largeTitle: 26
    readonly property int title: 22
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 11
    readonly property int footnote: 10
    readonly property int caption: 10
    readonly property int caption2: 10
}
