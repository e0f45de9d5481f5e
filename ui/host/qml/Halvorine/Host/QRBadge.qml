import QtQuick
import Halvorine.Shared
import Halvorine.Host

// `value` as a QR code on a white plate, fitted square into the badge's
// frame with 14 of white around the code; the warning symbol instead when the
// text cannot be encoded.
Item {
    id: badge

    property string value
    readonly property bool encoded: code.valid

    Accessible.role: Accessible.Graphic
    Accessible.name: L("Pairing QR code. Scan it with your iPhone.")

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(badge.width, badge.height)
        height: width
        radius: 16
        color: "white"
        visible: code.valid

        QRCodeImage {
            id: code
            anchors.fill: parent
            anchors.margins: 14
            value: badge.value
            Accessible.ignored: true
        }
    }

    SymbolIcon {
        objectName: "warning"
        anchors.centerIn: parent
        visible: !code.valid
        name: "exclamationmark.triangle"
    }
}
