import QtQuick
import Halvorine.Shared

// The video-quality panel: the default for phones, a change under way with
// its pending quality, one phone's own choice with an issue, and a choice
// for every phone.
Rectangle {
    property var variants: ["default", "changing", "per-device-issue", "every-phone"]
    property string variant: "default"
    width: 420
    height: 190
    color: VemoTheme.canvas

    VideoQualitySettings {
        x: 24
        y: 24
        width: parent.width - 48
        selection: variant === "every-phone" ? "balanced" : "sharp"
        changing: variant === "changing"
        pending: variant === "changing" ? "balanced" : undefined
        // The caller's own text, in the scene's language.
        issue: variant !== "per-device-issue" ? undefined
               : galleryLanguage === "ko" ? "이 iPhone은 4K를 표시할 수 없어 FHD로 유지됩니다."
                                           : "This iPhone cannot show 4K; it stays at FHD."
        perDevice: variant === "per-device-issue"
        isDefault: variant === "default" || variant === "changing"
    }
}
