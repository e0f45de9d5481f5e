import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The version line and the two legal links, in the settings sheet's margins;
// "no-browser" after a click on the privacy link found no browser.
Rectangle {
    property var variants: ["release", "unknown-build", "no-browser"]
    property string variant
    width: 464
    height: variant === "no-browser" ? 230 : 180
    color: VemoTheme.canvas

    Component.onCompleted: {
        VersionInformation.information = variant === "release" ? { version: "2.1", build: "45" } : { version: "2.1" }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 12
        VemoVersionInfo {
            Layout.fillWidth: true
            unopened: variant === "no-browser" ? "privacy" : ""
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
