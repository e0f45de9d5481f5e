import QtQuick
import QtTest
import Halvorine.Shared

Item {
    Text {
        id: mixedLine
        text: "Mac 설정"
    }
    VemoTextButton {
        id: textButton
        text: "iPhone 이름"
    }

    TestCase {
        name: "L"

        function test_withoutArgumentsTheTextComesBackAsItStands() {
            compare(L("100%"), "100%")
            // Keys that no table holds, so both runs see them as written.
            compare(L("Ends in %ld s, 100% sure"), "Ends in %ld s, 100% sure")
            compare(L("Part %ld of 4: %@", []), "Part %ld of 4: %@")
            compare(L("A text no table has yet"), "A text no table has yet")
        }

        function test_argumentsFillPlaceholdersInOrder() {
            // JavaScript's numbers are all doubles; they print as integers.
            compare(L("%ld phones", [2.0]), "2 phones")
            compare(L("%ld phones", [2.7]), "2 phones")
            compare(L("%ld phones", [-3]), "-3 phones")
            compare(L("%lld of %ld", [12000000000, 7]), "12000000000 of 7")
            compare(L("%ld%% done", [5]), "5% done")
            compare(L("Hello %@, %ld", ["<b>x</b> & y", 1]), "Hello <b>x</b> & y, 1")
        }

        function test_knownKeysFollowTheLanguage() {
            compare(L("Ready to Connect"), testLanguage === "ko" ? "연결 준비됨" : "Ready to Connect")
        }

        // A Korean line's Latin letters come from the family of its Hangul,
        // in plain texts and controls alike; the desktop's default family
        // has no Hangul.
        function test_koreanLinesUseOneFamilyForLatinAndHangul() {
            compare(textButton.contentItem.fontInfo.family, mixedLine.fontInfo.family)
            if (testLanguage === "ko")
                compare(mixedLine.fontInfo.family, "Noto Sans CJK KR")
        }
    }
}
