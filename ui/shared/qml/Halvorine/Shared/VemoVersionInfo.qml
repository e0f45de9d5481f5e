import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared

// The About block: the version line, then the privacy and terms links, one
// under the other across the full width. The links open their page in the
// browser, in the language the user prefers at the moment of the click.
ColumnLayout {
    id: block
    spacing: 12

    RowLayout {
        objectName: "version-row"
        Layout.fillWidth: true
        spacing: 8
        // Label and value read as one element.
        Accessible.role: Accessible.StaticText
        Accessible.name: versionLabel.text + " " + versionValue.text

        Text {
            id: versionLabel
            text: L("Version")
            textFormat: Text.PlainText
            font.pixelSize: VemoTextStyle.subheadline
            color: VemoTheme.secondary
            Accessible.ignored: true
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            id: versionValue
            objectName: "version-value"
            text: VersionInformation.value
            textFormat: Text.PlainText
            font.pixelSize: VemoTextStyle.subheadline
            color: VemoTheme.secondary
            Accessible.ignored: true
        }
    }

    // The document whose link found no browser, told under that link until
    // the next click; the block is made fresh with each showing of its sheet.
    property string unopened: ""

    Repeater {
        model: [
            { document: "privacy", title: L("Privacy Policy"), symbol: "hand.raised" },
            { document: "terms", title: L("Terms of Use"), symbol: "doc.text" }
        ]

        delegate: ColumnLayout {
            id: entry
            required property var modelData

            Layout.fillWidth: true
            spacing: 0

            AbstractButton {
                id: link

                objectName: "legal-" + entry.modelData.document
                Layout.fillWidth: true
                implicitHeight: Math.max(44, implicitContentHeight)
                padding: 0
                focusPolicy: Qt.StrongFocus
                // A plain link: no chrome, dimmed while pressed.
                opacity: pressed ? 0.6 : 1
                Accessible.role: Accessible.Link
                Accessible.name: entry.modelData.title
                Accessible.description: L("Opens in your browser")

                onClicked: block.unopened = VersionInformation.openLegalDocument(entry.modelData.document)
                                            ? "" : entry.modelData.document

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                contentItem: RowLayout {
                    spacing: 8

                    SymbolIcon {
                        name: entry.modelData.symbol
                        size: VemoTextStyle.subheadline
                        color: VemoTheme.ink
                    }
                    Text {
                        text: entry.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: VemoTextStyle.subheadline
                        color: VemoTheme.ink
                        elide: Text.ElideRight
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 12
                    }
                    SymbolIcon {
                        name: "arrow.up.right"
                        size: VemoTextStyle.caption
                        color: VemoTheme.secondary
                    }
                }

                // Keyboard focus shows as a ring; otherwise nothing.
                background: Item {
                    VemoFocusRing {
                        control: link
                        inset: 0
                        radius: 6
                    }
                }
            }

            // No browser took the address: say so, and give the address to
            // visit by hand. Another click cannot help, so none is asked for.
            VemoIssueNote {
                objectName: "legal-" + entry.modelData.document + "-issue"
                Layout.fillWidth: true
                visible: block.unopened === entry.modelData.document
                text: visible ? L("Could not open a web browser. The page is at %@", [
                                      VersionInformation.legalUrl(entry.modelData.document)]) : ""
            }
        }
    }
}
