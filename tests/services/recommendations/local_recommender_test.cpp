#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"
#include "services/recommendations/local_recommender.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaItem title(MediaKind kind, const std::function<void(MediaItem &)> &change = {}) {
    MediaItem m;
    m.id = QStringLiteral("i1");
    m.title = QStringLiteral("The Office");
    m.kind = kind;
    m.sourceId = QStringLiteral("s1");
    m.playUrl = QStringLiteral("http://panel.test/i1");
    if (change)
        change(m);
    return m;
}

TEST(LocalRecommender, TheTasteKeyNamesOneTitleAcrossEntries) {
    const std::vector<std::pair<MediaItem, QString>> cases{
        {title(MediaKind::series, [](MediaItem &m) { m.anilistId = 7, m.tmdbId = 9; }), "al:7"},
        {title(MediaKind::series, [](MediaItem &m) { m.anilistId = 0, m.tmdbId = 9; }), "tmdb-tv:9"},
        {title(MediaKind::series, [](MediaItem &m) { m.tmdbId = 0, m.year = 2005; }),
         "series:the office|2005"},
        {title(MediaKind::series), "series:the office|"},
        // Episodes and films of a series go by its id; an AniList id does not count.
        {title(MediaKind::vod, [](MediaItem &m) { m.seriesId = QStringLiteral(" s-9 "), m.anilistId = 7; }),
         "series-id:s-9"},
        {title(MediaKind::vod, [](MediaItem &m) { m.episodeNumber = 2; }), "id:i1"},
    };
    for (const auto &[item, expected] : cases)
        EXPECT_EQ(LocalRecommender::tasteIdentityKey(item), expected) << item.title.toStdString();

    const MediaItem film = title(MediaKind::vod, [](MediaItem &m) {
        m.title = QStringLiteral("Heat");
        m.year = 1995;
    });
    const auto group = VodGrouping::groupKey(film);
    ASSERT_TRUE(group);
    EXPECT_EQ(LocalRecommender::tasteIdentityKey(film), QStringLiteral("vod:") + *group);
}

} // namespace
