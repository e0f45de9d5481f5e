import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// One topic of a help list: a header row that toggles it, and, while open,
// its numbered steps and its note. The open flag belongs to the list; the
// header only asks for the change (`toggled`). Opening and closing animate
// the height, a fade of the content and the chevron together, or happen at
// once with reduced motion. Everything outside the group is clipped, so the
// fading content never draws over the next topic while the height changes.
Item {
    id: group

    required property string topicId
    required property string icon
    required property string title
    required property string subtitle
    required property var steps
    required property bool hasNote
    required property string note
    required property bool expanded
    property bool reduceMotion: Accessibility.reduceMotion

    signal toggled()

    // A topic the user opens is brought into sight once it is open, whole
    // or from its header when it is taller than the view: the last topics
    // of a page otherwise open below the fold, and nothing seems to happen.
    property bool opening: false
    function toggle() {
        opening = !expanded
        toggled()
    }
    onRevealChanged: {
        if (!opening || reveal < 1)
            return
        opening = false
        for (let p = parent; p; p = p.parent) {
            if (typeof p.revealItem === "function") {
                // After the layout has placed the grown topic.
                Qt.callLater(p.revealItem, group)
                return
            }
        }
    }

    // How much of the content shows: all of it while open.
    property real reveal: expanded ? 1 : 0
    Behavior on reveal  {
        enabled: !group.reduceMotion
        NumberAnimation {
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    width: parent ? parent.width : 0
    Layout.fillWidth: true
    implicitHeight: header.height + body.implicitHeight * reveal
    height: implicitHeight
    clip: true

    Item {
        id: header
        width: parent.width
        height: Math.max(44, label.implicitHeight + 20)

        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        Accessible.description: (group.expanded ? L("Expanded") : L("Collapsed")) + ", " + (group.expanded ? L("Collapse instructions") : L("Expand instructions"))
        Accessible.onPressAction: group.toggle()
        Keys.onSpacePressed: group.toggle()
        Keys.onReturnPressed: group.toggle()
        Keys.onEnterPressed: group.toggle()

        RowLayout {
            id: label
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Item {
                Layout.preferredWidth: 26
                Layout.preferredHeight: symbol.implicitHeight
                SymbolIcon {
                    id: symbol
                    anchors.centerIn: parent
                    name: group.icon
                    size: 18
                    color: VemoTheme.ink
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: group.title
                    color: VemoTheme.ink
                    font.pixelSize: VemoTextStyle.subheadline
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    Layout.fillWidth: true
                    text: group.subtitle
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.caption
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
            SymbolIcon {
                name: "chevron.down"
                size: 11
                color: VemoTheme.secondary
                rotation: 180 * group.reveal
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: group.toggle()
        }

        // Inside the header: the topic clips what lies outside it.
        VemoFocusRing {
            inset: 1
        }
    }

    // The content, 16 below the header and 10 above the next topic.
    Item {
        id: body
        y: header.height
        width: parent.width
        implicitHeight: 16 + content.implicitHeight + 10
        visible: group.reveal > 0
        opacity: group.reveal

        ColumnLayout {
            id: content
            y: 16
            width: parent.width
            spacing: 18

            Repeater {
                model: group.steps
                delegate: RowLayout {
                    id: step
                    required property var modelData
                    required property int index
                    // The step's number, a full stop, a blank and its title.
                    readonly property string numberedTitle: (index + 1) + ". " + modelData.title
                    Layout.fillWidth: true
                    spacing: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: numberedTitle + ", " + modelData.detail

                    Item {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 22
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: step.modelData.icon
                            size: 16
                            color: VemoTheme.secondary
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        spacing: 5
                        Text {
                            Layout.fillWidth: true
                            text: step.numberedTitle
                            color: VemoTheme.ink
                            font.pixelSize: VemoTextStyle.subheadline
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            Accessible.ignored: true
                        }
                        Text {
                            Layout.fillWidth: true
                            text: step.modelData.detail
                            color: VemoTheme.secondary
                            font.pixelSize: VemoTextStyle.subheadline
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                visible: group.hasNote
                implicitHeight: noteText.implicitHeight + 24
                radius: 10
                color: VemoTheme.panel
                Text {
                    id: noteText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: group.note
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.caption
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
