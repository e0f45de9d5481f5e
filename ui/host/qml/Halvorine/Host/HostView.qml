import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Halvorine.Shared
import Halvorine.Host

// The main window's content once setup is done: the header, the status and
// device cards beside the pairing card, the last error, and the sheets
// those share. `presentation` carries the two sheet requests that also come
// from the tray menu (`settings`, `guide`); the window's own state (copied,
// renaming, unpairing, setup after settings) is `state`. Each sheet is up
// exactly while its flag or state is set, and every way of closing it clears
// that. `setupRequested` asks the window's owner to show the setup again.
Item {
    id: mainView

    required property HostController host
    required property HostPresentation presentation
    readonly property alias viewState: viewState

    signal setupRequested()

    HostViewState {
        id: viewState
        controller: mainView.host
        onSetupRequested: mainView.setupRequested()
    }

    readonly property int minimumWidth: 760
    readonly property int minimumHeight: 580
    implicitWidth: minimumWidth
    implicitHeight: minimumHeight

    // Every time the view comes on screen the controller may resume; it acts
    // on the first request only.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    property bool wasOnScreen: false
    function noteAppearance() {
        if (onScreen && !wasOnScreen)
            host.resumeIfEnabled()
        wasOnScreen = onScreen
    }
    onOnScreenChanged: noteAppearance()
    Component.onCompleted: noteAppearance()

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    VemoScrollView {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 60

        ColumnLayout {
            id: column
            objectName: "column"
            width: Math.min(880, scroller.width - 60)
            x: (scroller.width - width) / 2
            y: 30
            spacing: 24

            RowLayout {
                id: header
                objectName: "header"
                Layout.fillWidth: true
                spacing: 10

                VemoWordmark {}
                Item {
                    Layout.fillWidth: true
                }
                HostIconButton {
                    objectName: "guideButton"
                    symbol: "questionmark.circle"
                    Accessible.name: L("Guide")
                    onClicked: mainView.presentation.guide = true
                }
                HostIconButton {
                    objectName: "settingsButton"
                    symbol: "slider.horizontal.3"
                    Accessible.name: L("Computer Settings")
                    onClicked: mainView.presentation.settings = true
                }
                VemoAppearancePicker {
                    iconOnly: true
                }
            }

            // At least 440 high, and the window's height below the header
            // and the error rows beyond that: the cards use the room they
            // are given instead of leaving it empty under them.
            Item {
                objectName: "mainRow"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(440, scroller.height - 60 - header.height - column.spacing
                                                 - (mainView.host.hasError
                                                    ? errorLabel.height + errorSettingsButton.height
                                                      + 2 * column.spacing
                                                    : 0))

            RowLayout {
                anchors.fill: parent
                spacing: 24

                ColumnLayout {
                    objectName: "leftColumn"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 18

                    HostStatusCard {
                        objectName: "statusCard"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        host: mainView.host
                        presentation: mainView.presentation
                    }
                    HostDevicesCard {
                        objectName: "devicesCard"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: implicitHeight
                        host: mainView.host
                        view: viewState
                    }
                }

                HostPairingCard {
                    objectName: "pairingCard"
                    Layout.preferredWidth: 296
                    Layout.fillHeight: true
                    host: mainView.host
                    view: viewState
                }
            }
            }

            // The controller's last failure, also an empty one.
            RowLayout {
                id: errorLabel
                objectName: "errorLabel"
                visible: mainView.host.hasError
                Layout.fillWidth: true
                spacing: 6

                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.circle"
                    size: VemoTextStyle.callout
                    color: VemoTheme.secondary
                }
                Text {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: mainView.host.error
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.callout
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
            HostUnderlinedButton {
                id: errorSettingsButton
                objectName: "errorSettingsButton"
                visible: mainView.host.hasError
                text: L("Permissions & Connection Settings")
                onClicked: mainView.presentation.settings = true
            }
        }
    }

    VemoSheet {
        id: settingsSheet
        objectName: "settingsSheet"
        title: L("Computer Settings")
        width: 520
        height: 660
        minimumWidth: 520
        maximumWidth: 520
        minimumHeight: 660
        maximumHeight: 660
        visible: mainView.presentation.settings
        onDismissed: mainView.presentation.settings = false
        // The dismissal step: only "Show Setup Again" opens the setup, once,
        // after the sheet has gone.
        onVisibleChanged: {
            if (!visible)
                viewState.settingsClosed()
        }

        HostSettingsSheet {
            host: mainView.host
            presentation: mainView.presentation
            view: viewState
        }
    }

    VemoManualSheet {
        id: manualSheet
        objectName: "manualSheet"
        visible: mainView.presentation.guide
        onDone: mainView.presentation.guide = false
    }

    VemoSheet {
        id: renameSheet
        objectName: "renameSheet"
        title: L("iPhone Name")
        width: 340
        height: item !== null ? item.implicitHeight : 180
        minimumWidth: 340
        maximumWidth: 340
        minimumHeight: height
        maximumHeight: height
        visible: viewState.renaming
        onDismissed: viewState.endRename()

        HostRenameSheet {
            view: viewState
        }
    }

    VemoSheet {
        id: unpairAlert
        objectName: "unpairAlert"
        title: L("Unpair")
        width: 340
        height: item !== null ? item.implicitHeight : 180
        minimumWidth: 340
        maximumWidth: 340
        minimumHeight: height
        maximumHeight: height
        visible: viewState.revoking
        onDismissed: viewState.endUnpair()

        HostUnpairAlert {
            view: viewState
        }
    }
}
