/*
 * Runs playerVideoTrackLabel over a table of tracks and compares whole English labels, so each row
 * fixes which of id, title, height and bitrate are shown.
 */
#include "screens/player/player_settings_panel.h"

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlayerVideoTrackLabel, NamesAChoiceByHeightTitleAndBitrate) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // The ids "auto" and "no" win over any other data. Bitrates are in bits per second, so
    // 5'000'400 shows as 5000 kbps. A blank title counts as none, and the id is used only when
    // nothing else is known.
    const struct {
        const char *id;
        const char *title;
        int height;
        qint64 bitrate;
        bool compact;
        const char *label;
    } cases[] = {
        {"auto", "1080p", 1080, 1, false, "Auto"},
        {"no", "", 0, 0, false, "Off"},
        {"hls:a", "1080p", 1080, 5'000'400, false, "1080p \u00b7 5000 kbps"},
        {"hls:a", "1080p", 1088, 0, false, "1080p"},
        {"hls:a", "1080p", 1088, 0, true, "1088p \u00b7 1080p"},
        {"2", "English cut", 2160, 0, false, "4K \u00b7 English cut"},
        {"3", " ", 0, 800'400, false, "800 kbps"},
        {"4", "", 0, 0, false, "Track 4"},
        // Nothing chosen and nothing known: never "Track ".
        {"", "", 0, 0, false, "Auto"},
        {"", "", 720, 0, false, "720p"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playerVideoTrackLabel(QString::fromLatin1(c.id), QString::fromUtf8(c.title), c.height, c.bitrate, t,
                                        c.compact),
                  QString::fromUtf8(c.label))
            << c.id << " " << c.height;
}
