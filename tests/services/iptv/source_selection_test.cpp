#include "services/iptv/source_selection.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

IptvSource src(const char *id, IptvSourceType type = IptvSourceType::m3u, bool enabled = true,
               std::int64_t channels = 10) {
    IptvSource s;
    s.id = QString::fromLatin1(id);
    s.name = s.id;
    s.type = type;
    s.enabled = enabled;
    s.channelCount = channels;
    return s;
}

QStringList ids(const std::vector<IptvSource> &sources) {
    QStringList out;
    for (const IptvSource &s : sources)
        out.append(s.id);
    return out;
}

const QString kSep = QString(QChar(0x1f));

TEST(SourceSelection, StoredFormIsSortedDistinctAndReadsBack) {
    EXPECT_EQ(encodeSourceSelection({}), QString());
    EXPECT_EQ(encodeSourceSelection({"b", "", "a", "b"}), QStringLiteral("a") + kSep + QStringLiteral("b"));
    EXPECT_EQ(decodeSourceSelection(QString()), QStringList());
    EXPECT_EQ(decodeSourceSelection(kSep + "b" + kSep + kSep + "a" + kSep + "b"), (QStringList{"b", "a"}));
    EXPECT_EQ(decodeSourceSelection(encodeSourceSelection({"x y", "z"})), (QStringList{"x y", "z"}));
}

TEST(SourceSelection, StampIgnoresOrderAndRepeatsAndIsZeroForNone) {
    EXPECT_EQ(sourceSelectionStamp({}), 0u);
    EXPECT_EQ(sourceSelectionStamp({""}), 0u);
    EXPECT_NE(sourceSelectionStamp({"a"}), 0u);
    EXPECT_EQ(sourceSelectionStamp({"a", "b"}), sourceSelectionStamp({"b", "a", "a"}));
    EXPECT_NE(sourceSelectionStamp({"a", "b"}), sourceSelectionStamp({"a"}));
    EXPECT_NE(sourceSelectionStamp({"ab"}), sourceSelectionStamp({"a", "b"}));
}

TEST(SourceSelection, NormaliseKeepsExistingIdsInSelectionOrderAndToggleFlips) {
    EXPECT_EQ(normalizeSourceSelection({"c", "gone", "", "a", "c"}, {"a", "b", "c"}), (QStringList{"c", "a"}));
    EXPECT_EQ(normalizeSourceSelection({"gone"}, {"a"}), QStringList());
    EXPECT_EQ(toggleSourceInSelection({"a"}, "b"), (QStringList{"a", "b"}));
    EXPECT_EQ(toggleSourceInSelection({"a", "b"}, "a"), (QStringList{"b"}));
    EXPECT_EQ(toggleSourceInSelection({"a"}, ""), (QStringList{"a"}));
}

TEST(SourceSelection, ChipLabelByCount) {
    const auto count = [](int n) { return QString::number(n) + QStringLiteral(" sources"); };
    const auto name = [](const QString &id) { return id == u"blank" ? QStringLiteral("  ") : u' ' + id + u' '; };
    EXPECT_EQ(sourceFilterChipLabel("All sources", count, name, {}), u"All sources");
    EXPECT_EQ(sourceFilterChipLabel("All sources", count, name, {"Home"}), u"Home");
    EXPECT_EQ(sourceFilterChipLabel("All sources", count, name, {"blank"}), u"All sources");
    EXPECT_EQ(sourceFilterChipLabel("All sources", count, name, {"a", "b", "c"}), u"3 sources");
}

TEST(SourceSelection, PickerSourcesSkipDisabledAndGuideSources) {
    const std::vector<IptvSource> all{src("films", IptvSourceType::xtream, true, 0), src("off", IptvSourceType::m3u, false),
                                      src("guide", IptvSourceType::xmltv), src("tv"), src("plex", IptvSourceType::plex, true, 0)};
    EXPECT_EQ(ids(tvPickerSources(false, all)), (QStringList{"films", "tv", "plex"}));
    EXPECT_EQ(ids(tvPickerSources(true, all)), (QStringList{"tv"}));
    EXPECT_EQ(ids(tvPickerSources(true, all, {"plex"})), (QStringList{"tv", "plex"}));
    EXPECT_TRUE(tvPickerNeedsLiveFilter(all));
    EXPECT_FALSE(tvPickerNeedsLiveFilter({src("tv"), src("tv2"), src("off", IptvSourceType::m3u, false, 0)}));
    EXPECT_FALSE(tvPickerNeedsLiveFilter({src("films", IptvSourceType::xtream, true, 0), src("guide", IptvSourceType::xmltv)}));
}

TEST(SourceSelection, CatalogueContributionAndItsPicker) {
    IptvSource vodOff = src("xt-off", IptvSourceType::xtream);
    vodOff.vodEnabled = false;
    IptvSource m3uVodOff = src("m3u-off");
    m3uVodOff.vodEnabled = false;
    struct Case {
        IptvSource source;
        bool contributes;
    };
    const Case cases[] = {
        {src("xt", IptvSourceType::xtream), true},
        {vodOff, false},
        {m3uVodOff, true},
        {src("st", IptvSourceType::stalker), true},
        {src("cu", IptvSourceType::custom), true},
        {src("jf", IptvSourceType::jellyfin), true},
        {src("em", IptvSourceType::emby), true},
        {src("px", IptvSourceType::plex), true},
        {src("guide", IptvSourceType::xmltv), false},
        {src("off", IptvSourceType::plex, false), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(iptvSourceContributesCatalog(c.source), c.contributes) << c.source.id.toStdString();

    IptvSource guideOff = src("guide-off", IptvSourceType::xmltv, false);
    const std::vector<IptvSource> all{vodOff, src("m3u"), src("guide", IptvSourceType::xmltv),
                                      src("off", IptvSourceType::plex, false), guideOff};
    EXPECT_EQ(ids(catalogPickerSources({}, all)), QStringList{"m3u"});
    // A selection keeps an Xtream source without on-demand content, never a guide or a disabled source.
    EXPECT_EQ(ids(catalogPickerSources({"xt-off", "guide", "off", "guide-off"}, all)),
              (QStringList{"xt-off", "m3u"}));
}

} // namespace
