import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// A key cap: a rounded key on a faint drop shadow that sinks one point while
// pressed; a selected key is filled with the selection surface, outlined
// more firmly and marked with a dot at its foot. VemoKeyButtonStyle gives
// the numbers.
T.Button {
    id: control
    property bool selected: false
    property bool reduceMotion: Accessibility.reduceMotion
    property bool increasedContrast: Accessibility.increasedContrast

    VemoKeyButtonStyle {
        id: look
        selected: control.selected
        enabled: control.enabled
        pressed: control.down
        reduceMotion: control.reduceMotion
        increasedContrast: control.increasedContrast
    }

    implicitWidth: Math.max(44, label.implicitWidth + 20)
    implicitHeight: 44
    font.pixelSize: 16
    font.weight: look.fontWeight
    opacity: look.opacity
    Behavior on opacity {
        enabled: look.pressDuration > 0 && control.enabled
        NumberAnimation { duration: look.pressDuration; easing.type: Easing.OutQuad }
    }

    Accessible.selectable: selected
    Accessible.selected: selected

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Item {
            id: cap
            anchors.fill: parent
            transform: Translate {
                y: look.offset
                Behavior on y {
                    enabled: look.pressDuration > 0
                    NumberAnimation { duration: look.pressDuration; easing.type: Easing.OutQuad }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: control.selected ? VemoTheme.selectionSurface : VemoTheme.keycap
                Behavior on color {
                    enabled: look.selectDuration > 0
                    ColorAnimation { duration: look.selectDuration; easing.type: Easing.OutQuad }
                }
                border.width: look.outlineWidth
                border.color: Qt.rgba(VemoTheme.ink.r, VemoTheme.ink.g, VemoTheme.ink.b,
                                      VemoTheme.ink.a * look.outlineOpacity)
            }
            Rectangle {
                width: 3
                height: 3
                radius: 1.5
                x: (parent.width - width) / 2
                y: parent.height - 5 - height
                color: Qt.rgba(VemoTheme.ink.r, VemoTheme.ink.g, VemoTheme.ink.b, VemoTheme.ink.a * 0.65)
                opacity: look.dotOpacity
                Behavior on opacity {
                    enabled: look.selectDuration > 0
                    NumberAnimation { duration: look.selectDuration; easing.type: Easing.OutQuad }
                }
            }
            Text {
                id: label
                anchors.centerIn: parent
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: VemoTheme.ink
            }
        }
    }
}
