#pragma once

namespace kivo {

class KivoApp;

// Gives the app the screen models it hands to its window and the openers of
// the screens that its link handling and first-run screen call. Call before
// KivoApp::show.
void installAppScreens(KivoApp &app);

} // namespace kivo
