import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared

// The quick overview: three pages of title, paragraph and artwork, a step
// counter with page capsules and a close button above, Next (Get Started on
// the last page) below. Side by side when wider than 580, stacked
// otherwise; the rule is GuideRules.layout.
// The page moves at once, so quick presses count every one of them and a
// press on the last page always closes; only the pictures catch up, fading
// the new page in over 0.18 s, or not at all with reduced motion. Back and
// the left arrow key go a page back, the right arrow key a page on (never
// closing: only a press does that).
Item {
    id: guide

    property int page: 0
    property bool reduceMotion: Accessibility.reduceMotion

    signal close()

    // Looked up once, when the guide is made.
    readonly property var titles: [L("Install and Prepare This Computer"), L("Pair Once with a QR Code"), L("Tap the Saved Computer to Start")]
    readonly property var details: [L("Open Halvorine from your application menu, then follow Screen → Input; an X11 session needs no permission. Install the microphone package when Halvorine offers it."), L("Join the same network. On this computer, open a pairing QR. On iPhone, choose Pair a Mac → scan → Pair & Connect. Allow Camera and Local Network access."), L("Use the iPhone keyboard and expand the bar below it for the trackpad. Preview the computer’s screen, or connect a supported display or AR glasses to your iPhone.")]
    readonly property var layout: GuideRules.layout(width, height)

    function pressFooter() {
        if (GuideRules.footerCloses(page)) {
            close()
            return
        }
        page = GuideRules.pageAfter(page)
    }

    function goBack() {
        page = GuideRules.pageBefore(page)
    }

    // Keys that no focused control takes come here.
    focus: true
    Keys.onLeftPressed: goBack()
    Keys.onRightPressed: {
        if (!GuideRules.footerCloses(page))
            page = GuideRules.pageAfter(page)
    }

    onPageChanged: {
        if (!reduceMotion) {
            pageFade.restart()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 8
            spacing: 16

            Text {
                // "%lld/3": the counter is a number, not a text of the table.
                text: (guide.page + 1) + "/" + GuideRules.pageCount
                color: VemoTheme.ink
                font.pixelSize: 12
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
            }
            Row {
                spacing: 5
                Accessible.role: Accessible.Indicator
                Accessible.name: L("Guide: %ld of 3", [guide.page + 1])
                Repeater {
                    model: GuideRules.pageCount
                    delegate: Rectangle {
                        required property int index
                        width: 30
                        height: 3
                        radius: 1.5
                        color: VemoTheme.ink
                        // The other pages' capsules at 3:1 on the canvas.
                        opacity: index === guide.page ? 1 : 0.55
                        Behavior on opacity  {
                            enabled: !guide.reduceMotion
                            NumberAnimation {
                                duration: 180
                                easing.type: Easing.InOutQuad
                            }
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            VemoTextButton {
                id: closeButton
                objectName: "closeButton"
                Layout.minimumHeight: 44
                text: L("Close")
                font.weight: Font.Medium
                onClicked: guide.close()
            }
        }

        VemoScrollView {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: Math.max(pageContent.implicitHeight + 56, guide.layout.contentMinimumHeight)
            scrollBarPolicy: ScrollBar.AsNeeded

            GridLayout {
                id: pageContent
                x: 28
                width: scroller.width - 56
                y: Math.max(28, (scroller.contentHeight - implicitHeight) / 2)
                columns: guide.layout.wide ? 2 : 1
                columnSpacing: 24
                rowSpacing: 34
                opacity: 1

                NumberAnimation on opacity  {
                    id: pageFade
                    running: false
                    from: 0
                    to: 1
                    duration: 180
                    easing.type: Easing.InOutQuad
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: guide.layout.wide ? Qt.AlignVCenter : Qt.AlignLeft
                    Layout.preferredWidth: 1
                    spacing: 20
                    Text {
                        Layout.fillWidth: true
                        text: guide.titles[guide.page]
                        color: VemoTheme.ink
                        font.pixelSize: 30
                        font.bold: true
                        font.letterSpacing: -0.7
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.Heading
                    }
                    Text {
                        Layout.fillWidth: true
                        text: guide.details[guide.page]
                        color: VemoTheme.secondary
                        font.pixelSize: VemoTextStyle.callout
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }

                Item {
                    id: artworkFrame
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: guide.layout.artworkHeight
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.ignored: true

                    Loader {
                        anchors.centerIn: parent
                        height: GuideRules.artworkLayoutHeight
                        scale: guide.layout.artworkScale
                        sourceComponent: [macArtwork, qrArtwork, startArtwork][guide.page]
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 22
            VemoButton {
                objectName: "backButton"
                visible: guide.page > 0
                compact: true
                reduceMotion: guide.reduceMotion
                text: L("Back")
                symbol: "arrow.left"
                spacing: 10
                onClicked: guide.goBack()
            }
            Item {
                Layout.fillWidth: true
            }
            VemoButton {
                id: footerButton
                objectName: "footerButton"
                prominent: true
                compact: true
                reduceMotion: guide.reduceMotion
                VemoKeys.isDefault: true
                text: guide.page === GuideRules.lastPage ? L("Get Started") : L("Next")
                trailingSymbol: "arrow.right"
                spacing: 10
                onClicked: guide.pressFooter()
            }
        }
    }

    Component {
        id: macArtwork
        Item {
            implicitWidth: 116
            VemoMacIcon {
                anchors.centerIn: parent
                size: 116
            }
        }
    }

    Component {
        id: qrArtwork
        Item {
            implicitWidth: 216
            Rectangle {
                anchors.centerIn: parent
                width: 216
                height: 216
                radius: 38
                rotation: -12
                antialiasing: true
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(VemoTheme.ink.r, VemoTheme.ink.g, VemoTheme.ink.b, 0.12)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 184
                height: 184
                radius: 30
                color: VemoTheme.panel
            }
            SymbolIcon {
                anchors.centerIn: parent
                name: "qrcode.viewfinder"
                size: 98
            }
        }
    }

    Component {
        id: startArtwork
        Item {
            implicitWidth: column.implicitWidth
            Column {
                id: column
                anchors.centerIn: parent
                spacing: 22
                VemoMacIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 116
                }
                // Painted, not a Rectangle: the software renderer draws a
                // scaled rounded Rectangle in slices and leaves a seam of
                // canvas through its middle.
                ContinuousRectangle {
                    objectName: "startPill"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: pill.implicitWidth + 40
                    height: pill.implicitHeight + 40
                    radius: height / 2
                    color: VemoTheme.panel
                    Row {
                        id: pill
                        anchors.centerIn: parent
                        spacing: 16
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle"
                            size: 17
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L("Your Computer")
                            color: VemoTheme.ink
                            font.pixelSize: VemoTextStyle.headline
                            font.weight: Font.DemiBold
                            textFormat: Text.PlainText
                        }
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.right"
                            size: 12
                        }
                    }
                }
            }
        }
    }
}
