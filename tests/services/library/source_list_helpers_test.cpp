/*
 * Checks the helpers behind a list of sources: filling in missing colours, deciding whether a
 * source still waits for its first catalogue, deciding whether its shelf looks empty, and holding
 * back a repeat of a sync that found nothing. The tests build sources with listSource and use one
 * fixed time, so no result depends on the real clock. Most rules differ by source type, which is
 * why the tests run through tables of types.
 */
#include "services/iptv/source_shelf.h"
#include "services/library/first_catalog_sync.h"
#include "services/library/source_colors.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

IptvSource listSource(const char *id, IptvSourceType type, std::optional<QString> color = std::nullopt) {
    IptvSource s;
    s.id = QString::fromLatin1(id);
    s.name = s.id;
    s.type = type;
    s.color = std::move(color);
    return s;
}

const DateTime kListNow = DateTime::fromMsSinceEpoch(1'800'000'000'000);

} // namespace

TEST(SourceListHelpers, MissingColoursAssignedInOnePass) {
    // a takes the first palette entry, since the same colour held by e comes later in the list. b
    // holds the second entry in lower case, so c, whose blank colour counts as missing, gets the
    // third and d the fourth.
    const std::vector<IptvSource> in{
        listSource("a", IptvSourceType::m3u), listSource("b", IptvSourceType::m3u, "#fb8c00"),
        listSource("c", IptvSourceType::m3u, "  "), listSource("d", IptvSourceType::m3u),
        listSource("e", IptvSourceType::m3u, "#E53935")};
    const std::vector<IptvSource> out = assignMissingSourceColors(in);
    QStringList colors;
    for (const IptvSource &s : out)
        colors << s.color.value_or(QString());
    // Held colours are kept as they are; the earlier ones of this pass count as used.
    EXPECT_EQ(colors, (QStringList{"#E53935", "#fb8c00", "#FDD835", "#43A047", "#E53935"}));
    // The input list is left as it was; the colours are set on the returned copy.
    EXPECT_FALSE(in[0].color);

    // Ten sources fill the palette. The next two sit at positions 10 and 11, which wrap to entries
    // 0 and 1.
    std::vector<IptvSource> full;
    for (std::uint32_t rgb : kSourceColorPalette)
        full.push_back(listSource("x", IptvSourceType::m3u, encodeSourceColor(rgb)));
    full.push_back(listSource("y", IptvSourceType::m3u));
    full.push_back(listSource("z", IptvSourceType::m3u));
    const std::vector<IptvSource> wrapped = assignMissingSourceColors(full);
    // All ten in use: the palette entry at the number of sources before it.
    EXPECT_EQ(wrapped[10].color, QStringLiteral("#E53935"));
    EXPECT_EQ(wrapped[11].color, QStringLiteral("#FB8C00"));
}

TEST(SourceListHelpers, FirstCatalogueByType) {
    using T = IptvSourceType;
    struct Case {
        T type;
        bool expectsVod;
    };
    const Case cases[] = {{T::m3u, false},     {T::xtream, true}, {T::stalker, true}, {T::custom, true},
                          {T::jellyfin, true}, {T::emby, true},   {T::plex, true},    {T::xmltv, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        IptvSource s = listSource("s", c.type);
        EXPECT_EQ(sourceExpectsOnDemandCatalog(s), c.expectsVod);
        // Before any sync, each type except xmltv is waiting.
        EXPECT_EQ(sourceAwaitsFirstCatalog(s), c.type != T::xmltv);
        // A plain sync is enough for m3u, which expects no on-demand catalogue. The types that do
        // expect one keep waiting until lastVodSyncedAt is set as well.
        s.lastSyncedAt = kListNow;
        // Synced once, but the catalogue never came.
        EXPECT_EQ(sourceAwaitsFirstCatalog(s), c.expectsVod);
        s.lastVodSyncedAt = kListNow;
        EXPECT_FALSE(sourceAwaitsFirstCatalog(s));
        // With on-demand content switched off, the missing catalogue time no longer matters and
        // the plain sync settles it.
        s.vodEnabled = false;
        s.lastVodSyncedAt.reset();
        EXPECT_FALSE(sourceExpectsOnDemandCatalog(s));
        EXPECT_FALSE(sourceAwaitsFirstCatalog(s));
        // This source has never synced, yet being disabled is enough to stop it from waiting.
        s.lastSyncedAt.reset();
        s.enabled = false;
        EXPECT_FALSE(sourceAwaitsFirstCatalog(s));
    }

    IptvSource fresh = listSource("fresh", T::xtream);
    IptvSource done = listSource("done", T::m3u);
    done.lastSyncedAt = kListNow;
    IptvSource guide = listSource("guide", T::xmltv);
    const std::vector<IptvSource> list{fresh, done, guide};
    // active holds the ids whose sync is reported as running, and marked is the separate set of
    // ids handed to the function.
    const auto running = [&](const QSet<QString> &active, const QSet<QString> &marked) {
        return isFirstCatalogSyncRunningFor([&active](const QString &id) { return active.contains(id); },
                                            marked, list);
    };
    // A running sync counts if its source still waits for a catalogue or is marked. done and guide
    // do not wait, so running alone is not enough for them; marking done changes that, but a mark
    // without a running sync does not.
    EXPECT_TRUE(running({"fresh"}, {}));
    EXPECT_FALSE(running({"done", "guide"}, {}));
    EXPECT_TRUE(running({"done"}, {"done"}));
    EXPECT_FALSE(running({}, {"done", "fresh"}));
}

TEST(SourceListHelpers, ShelfLooksEmptyByType) {
    using T = IptvSourceType;
    struct Case {
        T type;
        std::int64_t items;
        bool hasLive, hasVod, synced;
        bool empty;
    };
    // An xmltv row turns on whether it was synced. For m3u live content fills the shelf and
    // on-demand content does not, while for custom it is the other way round.
    const Case cases[] = {
        {T::xmltv, 0, false, false, false, true},  {T::xmltv, 0, false, false, true, false},
        {T::m3u, 0, false, true, true, true},      {T::m3u, 0, true, false, true, false},
        {T::xtream, 3, false, false, true, false}, {T::stalker, 0, false, false, false, true},
        {T::plex, 0, false, true, true, false},    {T::jellyfin, 0, true, false, true, false},
        {T::emby, 0, false, false, true, true},    {T::plex, 2, false, false, true, false},
        {T::custom, 1, false, false, true, false}, {T::custom, 0, true, false, true, true},
        {T::custom, 0, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        const std::optional<DateTime> synced = c.synced ? std::optional(kListNow) : std::nullopt;
        EXPECT_EQ(sourceShelfLooksEmpty(c.items, c.hasLive, c.hasVod, synced, c.type), c.empty);
    }
}

TEST(SourceListHelpers, RecentEmptyHeavySyncIsSkippedForADay) {
    using T = IptvSourceType;
    const DateTime hourAgo = kListNow.addMs(-3600 * 1000);
    // One millisecond under 24 hours still holds the retry back; at exactly 24 hours it is allowed
    // again.
    const DateTime almostDay = kListNow.addMs(-(24 * 3600 * 1000 - 1));
    const DateTime day = kListNow.addMs(-24 * 3600 * 1000);
    const DateTime future = kListNow.addMs(3600 * 1000);
    EXPECT_TRUE(skipRecentEmptyHeavySyncRetry(hourAgo, true, kListNow, T::m3u));
    EXPECT_TRUE(skipRecentEmptyHeavySyncRetry(almostDay, true, kListNow, T::custom));
    // A sync time one hour ahead of now also counts as recent.
    EXPECT_TRUE(skipRecentEmptyHeavySyncRetry(future, true, kListNow, T::m3u));
    EXPECT_FALSE(skipRecentEmptyHeavySyncRetry(day, true, kListNow, T::m3u));
    EXPECT_FALSE(skipRecentEmptyHeavySyncRetry(hourAgo, false, kListNow, T::m3u));
    EXPECT_FALSE(skipRecentEmptyHeavySyncRetry(std::nullopt, true, kListNow, T::m3u));
    // The same recent, empty sync does not hold these types back.
    for (T type : {T::xtream, T::stalker, T::plex, T::xmltv})
        EXPECT_FALSE(skipRecentEmptyHeavySyncRetry(hourAgo, true, kListNow, type));
}
