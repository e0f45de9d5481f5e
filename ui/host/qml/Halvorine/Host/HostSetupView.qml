import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Halvorine.Host
import Halvorine.Shared

// The setup wizard: four steps from the two system permissions through the
// preferences to a running host with a pairing code. It fills the main
// window until setup is complete and shows again as a sheet for reviewing,
// with a close button. Each showing is a presentation of its own: the wizard
// is made when it shows and destroyed when it goes away.
Item {
    id: wizard
    required property HostController host
    required property HostSetupProgress setup
    property bool reviewing: false
    readonly property alias flow: flow
    property bool showingManual: false

    // Setup was finished, or the close button was pressed.
    signal close()

    implicitWidth: 520
    implicitHeight: 490

    HostSetupFlow {
        id: flow
        controller: wizard.host
        progress: wizard.setup
        onFinished: wizard.close()
    }
    Component.onCompleted: {
        shownStep = setup.step
        flow.appear()
    }
    Component.onDestruction: flow.disappear()

    // A permission granted in the system settings shows within a second,
    // and at once when the user comes back to the application.
    Timer {
        interval: 1000
        repeat: true
        running: wizard.visible
        onTriggered: wizard.host.refreshPermissions()
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                wizard.host.refreshPermissions()
        }
    }
    // The step whose page shows: only a new page fades in.
    property int shownStep: -1
    Connections {
        target: wizard.setup
        function onStepChanged() {
            if (wizard.setup.step !== wizard.shownStep && !Accessibility.reduceMotion)
                pageFade.restart()
            wizard.shownStep = wizard.setup.step
        }
    }

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 26
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 28

            VemoWordmark {
                size: 16
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                id: steps
                objectName: "steps"
                spacing: 5
                Accessible.role: Accessible.StaticText
                Accessible.name: L("Step %ld of 4: %@", [wizard.setup.step + 1, L(wizard.setup.stepTitle)])
                Repeater {
                    objectName: "stepBars"
                    model: 4
                    Rectangle {
                        required property int index
                        width: 16
                        height: 2
                        radius: 1
                        antialiasing: true
                        color: VemoTheme.ink
                        // Darkest for the current step, lighter for those
                        // done and lighter still for those to come, each at
                        // 3:1 or better on the canvas.
                        opacity: index === wizard.setup.step ? 1 : (index < wizard.setup.step ? 0.75 : 0.55)
                        Accessible.ignored: true
                    }
                }
            }
            SetupHeaderButton {
                objectName: "guide"
                symbol: "questionmark.circle"
                Accessible.name: L("Guide")
                onClicked: wizard.showingManual = true
            }
            SetupHeaderButton {
                objectName: "close"
                visible: wizard.reviewing
                symbol: "xmark"
                Accessible.name: L("Close setup")
                onClicked: wizard.close()
            }
        }

        VemoScrollView {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: content.implicitHeight + 12

            Column {
                id: content
                objectName: "content"
                // Clear of the scroll bar while it shows.
                width: scroller.width - (scroller.scrollBarPolicy === ScrollBar.AlwaysOn ? scroller.scrollBar.width + 6 : 0)
                spacing: 18

                NumberAnimation {
                    id: pageFade
                    target: content
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 180
                    easing.type: Easing.InOutQuad
                }

                Loader {
                    id: page
                    width: content.width
                    sourceComponent: [screenPage, inputPage, preferencesPage, connectionPage][wizard.setup.step]
                }

                Row {
                    objectName: "error"
                    visible: wizard.host.hasError
                    width: content.width
                    spacing: 4
                    SymbolIcon {
                        name: "exclamationmark.circle"
                        size: VemoTextStyle.caption
                        color: VemoTheme.secondary
                    }
                    Text {
                        objectName: "errorText"
                        width: parent.width - x
                        text: wizard.host.error
                        color: VemoTheme.secondary
                        font.pixelSize: VemoTextStyle.caption
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20

            SetupActionButton {
                objectName: "back"
                visible: wizard.setup.step !== HostSetupProgress.Screen
                enabled: flow.footerEnabled
                text: L("Back")
                onClicked: flow.back()
            }
            Item {
                Layout.fillWidth: true
            }
            SetupActionButton {
                id: primary
                objectName: "primary"
                prominent: true
                // Return presses it unless the focus is on another button;
                // Escape closes the review sheet through the sheet itself.
                VemoKeys.isDefault: true
                enabled: flow.footerEnabled
                text: L(flow.actionTitle)
                onClicked: flow.proceed()
            }
        }
    }

    // The wizard asks the approval question wherever it shows: in the main
    // window on a first run, in its sheet while reviewing.
    RegistrationApprovalAlert {
        objectName: "wizardApproval"
        host: wizard.host
        parentWindow: wizard.Window.window
    }

    VemoManualSheet {
        objectName: "manual"
        transientParent: wizard.Window.window
        visible: wizard.showingManual
        reduceMotion: Accessibility.reduceMotion
        onDone: wizard.showingManual = false
    }

    Component {
        id: screenPage
        SetupScreenPage {
            width: content.width
            host: wizard.host
            setup: wizard.setup
            flow: wizard.flow
        }
    }
    Component {
        id: inputPage
        SetupInputPage {
            width: content.width
            host: wizard.host
            setup: wizard.setup
            flow: wizard.flow
        }
    }
    Component {
        id: preferencesPage
        SetupPreferencesPage {
            width: content.width
            host: wizard.host
            flow: wizard.flow
        }
    }
    Component {
        id: connectionPage
        SetupConnectionPage {
            width: content.width
            host: wizard.host
            setup: wizard.setup
            flow: wizard.flow
        }
    }
}
