import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared

// The application's help page: a fixed header with Done, then one scrolling
// column of an introduction with the quick overview's link, the first three
// connection topics ("install" open), the keyboard and trackpad topics and
// the other seven connection topics. The quick overview is a sheet of its
// own over the manual, up while `overview` is set; closing it in any way
// clears the flag and leaves the manual's topics as they were.
Item {
    id: manual

    property bool overview: false
    property bool reduceMotion: Accessibility.reduceMotion
    readonly property alias overviewSheet: overviewSheet

    signal close()

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 16
            Text {
                text: L("Guide")
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.title2
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
            }
            Item {
                Layout.fillWidth: true
            }
            VemoButton {
                objectName: "doneButton"
                prominent: false
                compact: true
                reduceMotion: manual.reduceMotion
                VemoKeys.isDefault: true
                text: L("Done")
                onClicked: manual.close()
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        VemoScrollView {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + 48
            scrollBarPolicy: ScrollBar.AlwaysOn

            ColumnLayout {
                id: body
                x: 24
                y: 24
                width: scroller.width - 48
                spacing: 20

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    Text {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: L("Install, grant permissions, pair, then start using Halvorine.")
                        color: VemoTheme.secondary
                        font.pixelSize: VemoTextStyle.subheadline
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    VemoTextButton {
                        id: quickOverview
                        objectName: "quickOverview"
                        Layout.alignment: Qt.AlignTop
                        Layout.minimumHeight: 44
                        text: L("Quick Overview")
                        font.pixelSize: VemoTextStyle.caption
                        font.weight: Font.Medium
                        font.underline: true
                        onClicked: manual.overview = true
                    }
                }

                VemoConnectionHelp {
                    expandFirst: true
                    topicIDs: ["install", "permissions", "first"]
                    reduceMotion: manual.reduceMotion
                }

                Divider {
                    Layout.fillWidth: true
                }

                Text {
                    text: L("Keyboard & Trackpad")
                    color: VemoTheme.ink
                    font.pixelSize: VemoTextStyle.headline
                    font.weight: Font.DemiBold
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.Heading
                }

                KeyboardHelp {
                    reduceMotion: manual.reduceMotion
                }

                Divider {
                    Layout.fillWidth: true
                }

                VemoConnectionHelp {
                    topicIDs: ["display", "audio", "microphone", "phones", "wake", "remote", "trouble"]
                    reduceMotion: manual.reduceMotion
                }
            }
        }
    }

    VemoSheet {
        id: overviewSheet
        title: L("Quick Overview")
        transientParent: manual.Window.window
        width: 660
        height: 480
        minimumWidth: 660
        maximumWidth: 660
        minimumHeight: 480
        maximumHeight: 480
        visible: manual.overview && manual.visible
        onDismissed: manual.overview = false

        VemoGuide {
            anchors.centerIn: parent
            width: 660
            height: 480
            reduceMotion: manual.reduceMotion
            onClose: manual.overview = false
        }
    }

    component Divider: Rectangle {
        implicitHeight: 1
        color: VemoTheme.rim
    }
}
