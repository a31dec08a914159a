/*
 * Checks the one-line subtitle of a source in the sources list, in English, over a table of cases.
 * Each case pairs a source with a syncing flag and an optional status text, and the expected
 * strings fix which part wins when several apply. A disabled source shows that before any sync
 * progress, progress replaces the counts, and the counts give way to a note when the source was
 * never synced.
 */
#include "screens/sources/source_list_texts.h"

#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A source counts as synced once lastSyncedAt holds any value, so a default DateTime is enough.
IptvSource sourceOf(IptvSourceType type, std::int64_t channels, std::int64_t vod, bool synced = true) {
    IptvSource s(QStringLiteral("id"), QStringLiteral("Name"), type, DateTime());
    s.channelCount = channels;
    s.vodCount = vod;
    if (synced)
        s.lastSyncedAt = DateTime();
    return s;
}

} // namespace

TEST(SourceListTexts, TheSubtitleNamesTheTypeAndTheState) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    // Its 50 VOD items must not appear while VOD is off. The single channel also checks the
    // singular wording.
    IptvSource xtreamNoVod = sourceOf(IptvSourceType::xtream, 1, 50);
    xtreamNoVod.vodEnabled = false;
    IptvSource guideOff = sourceOf(IptvSourceType::m3u, 12, 0);
    guideOff.epgEnabled = false;
    IptvSource disabled = sourceOf(IptvSourceType::m3u, 12, 0);
    disabled.enabled = false;
    // Both counts are zero, so the 7 in the expected text can come from catalogItemCount alone.
    IptvSource catalog = sourceOf(IptvSourceType::custom, 0, 0);
    catalog.catalogItemCount = 7;
    struct Case {
        IptvSource source;
        bool syncing;
        // Surrounding spaces are trimmed from the status, and one made of spaces alone falls back
        // to the general syncing text, as if none were given.
        std::optional<QString> status;
        QString subtitle;
    };
    const Case cases[] = {
        {sourceOf(IptvSourceType::m3u, 120, 40), false, std::nullopt, "M3U playlist · 120 live · 40 VOD"},
        {sourceOf(IptvSourceType::m3u, 120, 40), true, std::nullopt, "M3U playlist · Syncing in background…"},
        {sourceOf(IptvSourceType::m3u, 120, 40), true, QStringLiteral("  Loading guide  "),
         "M3U playlist · Loading guide"},
        {sourceOf(IptvSourceType::m3u, 120, 40), true, QStringLiteral("   "),
         "M3U playlist · Syncing in background…"},
        {disabled, true, QStringLiteral("Loading"), "M3U playlist · Disabled"},
        {xtreamNoVod, false, std::nullopt, "Xtream Codes · 1 channel · VOD off"},
        {guideOff, false, std::nullopt, "M3U playlist · 12 channels · EPG off"},
        {sourceOf(IptvSourceType::stalker, 0, 9), false, std::nullopt, "Stalker / Ministra · 9 VOD"},
        {catalog, false, std::nullopt, "Custom JSON catalog · 7 VOD"},
        {sourceOf(IptvSourceType::xmltv, 0, 0, false), false, std::nullopt, "EPG / XMLTV · Not synced yet"},
        // Synced with nothing to count: the type alone.
        {sourceOf(IptvSourceType::plex, 0, 0), false, std::nullopt, "Plex"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sourceListSubtitle(texts, c.source, c.syncing, c.status), c.subtitle)
            << c.subtitle.toStdString();
}
