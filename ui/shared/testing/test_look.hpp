#pragma once

class QQmlEngine;

namespace halvorine::ui {

// What every Qt Quick test file starts from: fresh in-memory settings, the
// shared look on a clock that stays at noon UTC unless a test moves it (the
// real hour would turn a run at night dark), and a recording URL opener.
// Context properties: testSettings, testClock, testUrls, testContrast
// (ContrastRatio), testLanguage ("en" or "ko", as the run's environment
// chooses).
void installTestLook(QQmlEngine& engine);

} // namespace halvorine::ui
