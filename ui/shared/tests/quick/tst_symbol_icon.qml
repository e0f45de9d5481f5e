import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: iconComponent
        SymbolIcon { size: 20; color: "red" }
    }

    TestCase {
        name: "SymbolIcon"
        when: windowShown

        function redPixels(item) {
            const image = grabImage(item)
            let count = 0
            for (let y = 0; y < image.height; ++y)
                for (let x = 0; x < image.width; ++x)
                    if (image.red(x, y) > 200 && image.green(x, y) < 80)
                        ++count
            return count
        }

        function test_drawsKnownNamesOnly_data() {
            return [{tag: "known", name: "gearshape", drawn: true}, {tag: "unknown", name: "no.such", drawn: false}]
        }

        function test_drawsKnownNamesOnly(data) {
            const icon = createTemporaryObject(iconComponent, root, {name: data.name})
            compare(icon.width, 23)
            waitForRendering(icon)
            compare(redPixels(icon) > 20, data.drawn)
        }
    }
}
