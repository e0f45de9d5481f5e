import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// The capsule action button, filled with ink when `prominent`, quiet with a
// panel fill and a rim otherwise; `compact` makes it lower and narrower.
// `symbol` stands before the text, `trailingSymbol` after it; a button made
// wider than its label keeps the text at the leading edge and pushes the
// trailing symbol to the other end. Press, disabled and reduce-motion looks
// come from VemoButtonStyle. Disabled, only the fill and outline fade: the
// label turns to the accent (prominent) or a dimmed ink (quiet) and stays
// legible on what is left of the fill.
T.Button {
    id: control
    property bool prominent: false
    property bool compact: false
    property string symbol
    property string trailingSymbol
    property real symbolSize: 12
    property bool reduceMotion: Accessibility.reduceMotion

    readonly property color foreground: enabled ? (prominent ? VemoTheme.canvas : VemoTheme.ink)
                                                : (prominent ? VemoTheme.accent : VemoTheme.disabledLabel)

    VemoButtonStyle {
        id: look
        prominent: control.prominent
        compact: control.compact
        enabled: control.enabled
        pressed: control.down
        reduceMotion: control.reduceMotion
    }

    leftPadding: look.horizontalPadding
    rightPadding: look.horizontalPadding
    topPadding: 0
    bottomPadding: 0
    spacing: 8
    implicitWidth: leftPadding + rightPadding + implicitContentWidth
    implicitHeight: Math.max(look.minimumHeight, implicitContentHeight)
    font.pixelSize: VemoTextStyle.subheadline
    font.weight: Font.DemiBold

    opacity: enabled ? look.opacity : 1
    scale: look.scale
    Behavior on opacity {
        enabled: look.pressDuration > 0 && control.enabled
        NumberAnimation { duration: look.pressDuration; easing.type: Easing.OutQuad }
    }
    Behavior on scale {
        enabled: look.pressDuration > 0
        NumberAnimation { duration: look.pressDuration; easing.type: Easing.OutQuad }
    }

    background: Rectangle {
        objectName: "shape"
        radius: height / 2
        opacity: control.enabled ? 1 : look.opacity
        color: control.prominent ? VemoTheme.ink : VemoTheme.panel
        border.width: look.outlineWidth
        border.color: VemoTheme.rim
    }

    VemoFocusRing {
        radius: height / 2
        filled: control.prominent
    }

    contentItem: Item {
        implicitWidth: leading.implicitWidth
                       + (trailing.visible ? control.spacing + trailing.implicitWidth : 0)
        implicitHeight: Math.max(leading.implicitHeight, trailing.implicitHeight)
        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            x: trailing.visible ? 0 : (parent.width - width) / 2
            spacing: control.spacing
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                name: control.symbol
                size: control.symbolSize
                color: control.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.foreground
                maximumLineCount: 1
            }
        }
        SymbolIcon {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: control.trailingSymbol.length > 0
            name: control.trailingSymbol
            size: control.symbolSize
            color: control.foreground
        }
    }
}
