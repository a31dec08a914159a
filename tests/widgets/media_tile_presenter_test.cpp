/*
 * Pins down what a media tile shows for an item: title, meta text, caption, artwork, badges and
 * progress. The narrower tests call static helpers of MediaTilePresenter directly, the wider ones
 * go through present(), which turns a MediaTileInput and a MediaTileLibrary into one
 * MediaTileView. The library is a set of callbacks; passing an empty one shows what the tile does
 * with the item's and the caller's values alone. Most tests are tables whose rows build a new item
 * or input, so the order of rows doesn't matter. Expected wording comes partly from the English
 * text table and partly from literals.
 */
#include "widgets/media_tile_presenter.h"

#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// The fixed id, address and origin play no part in the tables. The default title does: it turns up
// in a caption as "S01E02 · Title".
MediaItem itemOf(MediaKind kind, const QString &title = QStringLiteral("Title")) {
    return MediaItem(QStringLiteral("id"), title, QStringLiteral("http://x/a"), kind,
                     MediaOrigin::iptvXtream);
}

const AppLocalizations &en() {
    // Built on first use and kept for the rest of the run, so the returned reference stays valid.
    static const AppLocalizations table = appLocalizationsForLanguageCode(u"en");
    return table;
}

// Null becomes an empty optional, while "" becomes a present but empty text. The meta text tests
// rely on that difference.
std::optional<QString> text(const char *value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

} // namespace

TEST(MediaTilePresenterTest, EpisodeCodes) {
    struct Row {
        const char *name;
        std::optional<std::int64_t> season, episode;
        const char *subtitle;
        const char *code;
    };
    // Numbers are padded to two digits and longer ones are kept, so 12 and 105 give S12E105. With
    // just one number given, a missing episode becomes 00 and a missing season 01. With neither,
    // the code comes from the last part of the subtitle after " · ", trimmed and in capitals;
    // without a separator the subtitle isn't read as a code, even if it looks like one.
    const Row rows[] = {
        {"season and episode", 3, 7, nullptr, "S03E07"},
        {"wide numbers", 12, 105, nullptr, "S12E105"},
        {"no episode number", 2, std::nullopt, nullptr, "S02E00"},
        {"no season", std::nullopt, 5, nullptr, "S01E05"},
        {"code from the subtitle", std::nullopt, std::nullopt, " Show · s01e02 ", "S01E02"},
        {"last part is no code", std::nullopt, std::nullopt, "Show · Pilot", nullptr},
        {"no separator", std::nullopt, std::nullopt, "S01E02", nullptr},
        {"nothing", std::nullopt, std::nullopt, nullptr, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaItem item = itemOf(MediaKind::vod);
        item.seasonNumber = r.season;
        item.episodeNumber = r.episode;
        // text() passes a null through as no subtitle at all.
        item.subtitle = text(r.subtitle);
        EXPECT_EQ(MediaTilePresenter::episodeCode(item), text(r.code));
    }
}

TEST(MediaTilePresenterTest, SubtitlePartsGiveSeriesNameAndVersion) {
    struct Row {
        const char *name;
        const char *subtitle;
        bool seriesId;
        const char *resolution;
        const char *seriesName;
        const char *version;
    };
    // The parts are series name, code and then version. In the four-part row the remaining "1080p
    // · HDR" wins over the resolution 720p; with two parts the trimmed resolution steps in. A name
    // needs a series key on the item, a non-empty first part and a part after it, and a blank
    // resolution counts as none.
    const Row rows[] = {
        {"four parts", "Show · S01E02 · 1080p · HDR", true, "720p", "Show", "1080p · HDR"},
        {"two parts take the resolution", "Show · S01E02", true, " 720p ", "Show", "720p"},
        {"two parts, no resolution", "Show · S01E02", true, nullptr, "Show", nullptr},
        {"no series keys", "Show · S01E02", false, nullptr, nullptr, nullptr},
        {"empty first part", " · S01E02", true, nullptr, nullptr, nullptr},
        {"blank resolution", "Show", true, "  ", nullptr, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaItem item = itemOf(MediaKind::vod);
        item.subtitle = text(r.subtitle);
        // Here the series id is the sole mark of an episode, as no season or episode number is
        // set.
        if (r.seriesId)
            item.seriesId = QStringLiteral("s1");
        item.resolution = text(r.resolution);
        EXPECT_EQ(MediaTilePresenter::seriesNameFromSubtitle(item), text(r.seriesName));
        EXPECT_EQ(MediaTilePresenter::versionLabel(item), text(r.version));
    }
}

TEST(MediaTilePresenterTest, GenericEpisodeTitles) {
    // The word "episode" or "ep" followed by digits, with or without a space and in either case.
    // The accented capital checks that case is folded beyond ASCII.
    for (const char *generic : {"Episode 4", "ep12", "ÉPISODE 3", "Ep 7"})
        EXPECT_TRUE(MediaTilePresenter::isGenericEpisodeTitle(QString::fromUtf8(generic))) << generic;
    // Fails for a number in words, for text before the word and for a missing number. Such titles
    // say something and are worth showing.
    for (const char *real : {"Episode four", "The Episode 4", "Pilot", "Ep"})
        EXPECT_FALSE(MediaTilePresenter::isGenericEpisodeTitle(QString::fromUtf8(real))) << real;
}

TEST(MediaTilePresenterTest, MetaTextAndTitle) {
    struct Row {
        const char *name;
        MediaKind kind;
        const char *title;
        std::optional<std::int64_t> season, episode;
        bool seriesId;
        const char *subtitle;
        const char *shownTitle;
        const char *meta; // nullptr: none
    };
    // An episode's meta text joins code, own title and version, while the series name moves into
    // the title: "The Pilot" gives "S01E01 · The Pilot · 4K" under "Show". A generic title is
    // dropped, leaving "S01E02". For a series the second subtitle part plays the title's role. The
    // film title loses its prefix and year, but the local file's title is left alone.
    const Row rows[] = {
        {"generic episode title dropped", MediaKind::vod, "Episode 2", std::nullopt, std::nullopt, true,
         "Show Name · S01E02", "Show Name", "S01E02"},
        {"episode title kept", MediaKind::vod, "The Pilot", 1, 1, false, "Show · S01E01 · 4K", "Show",
         "S01E01 · The Pilot · 4K"},
        {"episode without any code", MediaKind::vod, "Some title", std::nullopt, std::nullopt, true, nullptr,
         "Some title", ""},
        {"series continuing with a title", MediaKind::series, "Show", 2, 3, false, "S02E03 · The Return",
         "Show", "S02E03 · The Return"},
        {"series with a generic continue title", MediaKind::series, "Show", 2, 3, false, "S02E03 · Episode 3",
         "Show", "S02E03"},
        {"series without code", MediaKind::series, "Show", std::nullopt, std::nullopt, false, "4 / 10 eps",
         "Show", nullptr},
        {"film", MediaKind::vod, "FR | Film - 2020", std::nullopt, std::nullopt, false, "Drama", "Film",
         nullptr},
        {"local file", MediaKind::local, "FR | clip", std::nullopt, std::nullopt, false, nullptr, "FR | clip",
         nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaItem item = itemOf(r.kind, QString::fromUtf8(r.title));
        item.seasonNumber = r.season;
        item.episodeNumber = r.episode;
        if (r.seriesId)
            item.seriesId = QStringLiteral("s1");
        item.subtitle = text(r.subtitle);
        // With an empty library the title can come from nothing but the item.
        EXPECT_EQ(MediaTilePresenter::displayTitle(item, {}), QString::fromUtf8(r.shownTitle));
        // Tells an absent meta text from an empty one: an episode without a code has "", a film
        // has none.
        EXPECT_EQ(MediaTilePresenter::metaText(item), text(r.meta));
    }
}

TEST(MediaTilePresenterTest, LiveTitlesComeFromTheLibraryWithTheItemTitleAsFallback) {
    MediaTileLibrary library;
    // Returns an empty text for an id it doesn't know, which the presenter has to treat as no
    // answer.
    library.liveOrCatchupDisplayTitle = [](const MediaItem &item) {
        return item.id == QLatin1String("known") ? QStringLiteral("Official") : QString();
    };
    MediaItem live = itemOf(MediaKind::live, QStringLiteral("UK: Channel HD"));
    // The callback is there but answers with nothing, so the item's title is used, with its "UK:"
    // prefix still on it.
    EXPECT_EQ(MediaTilePresenter::displayTitle(live, library), QStringLiteral("UK: Channel HD"));
    live.id = QStringLiteral("known");
    EXPECT_EQ(MediaTilePresenter::displayTitle(live, library), QStringLiteral("Official"));
    // The id is known, but without a callback nobody can be asked, and the item's title stands
    // again.
    EXPECT_EQ(MediaTilePresenter::displayTitle(live, {}), QStringLiteral("UK: Channel HD"));
}

TEST(MediaTilePresenterTest, ProgressLabels) {
    struct Row {
        const char *name;
        MediaKind kind;
        double progress;
        std::optional<std::chrono::milliseconds> duration;
        std::optional<double> explicitProgress;
        const char *subtitle;
        std::optional<QString> label;
    };
    // The limits 0.02 and 0.95 themselves give no label. Otherwise the time left decides the unit:
    // half of 180 minutes leaves 90, shown as 1h 30m, and a tenth of 5 minutes leaves 30 seconds.
    // Without a duration, or with one under a second, the share watched is shown: 0.333 becomes 33
    // percent. A series whose subtitle already counts episodes has no label, whatever the case of
    // "EPS".
    const Row rows[] = {
        {"at 0.02", MediaKind::vod, 0.02, 90min, std::nullopt, nullptr, std::nullopt},
        {"at 0.95", MediaKind::vod, 0.95, 90min, std::nullopt, nullptr, std::nullopt},
        {"half of 90 minutes", MediaKind::vod, 0.5, 90min, std::nullopt, nullptr, en().minutesLeft(45)},
        {"half of 3 hours", MediaKind::vod, 0.5, 180min, std::nullopt, nullptr, en().hoursMinutesLeft(1, 30)},
        {"0.9 of 5 minutes", MediaKind::vod, 0.9, 5min, std::nullopt, nullptr, en().secondsLeft(30)},
        {"half without a duration", MediaKind::vod, 0.5, std::nullopt, std::nullopt, nullptr,
         en().percentWatched(50)},
        {"a duration under a second", MediaKind::vod, 0.333, 900ms, std::nullopt, nullptr,
         en().percentWatched(33)},
        {"explicit progress", MediaKind::vod, 0.5, 90min, 0.3, nullptr, std::nullopt},
        {"series counting episodes", MediaKind::series, 0.5, std::nullopt, std::nullopt, "4 / 10 EPS",
         std::nullopt},
        {"series without a count", MediaKind::series, 0.5, std::nullopt, std::nullopt, "Drama",
         en().percentWatched(50)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaTileInput input;
        input.item = itemOf(r.kind);
        input.item.progress = r.progress;
        input.item.duration = r.duration;
        input.item.subtitle = text(r.subtitle);
        // The caller's own share, separate from the item's progress. When it is set the label goes
        // away, even though the item's 0.5 would give one.
        input.progress = r.explicitProgress;
        EXPECT_EQ(MediaTilePresenter::progressLabel(input, en()), r.label);
    }
    // The table takes its expected labels from the same text functions, so the wording itself is
    // pinned here.
    EXPECT_EQ(en().hoursMinutesLeft(1, 30), QStringLiteral("1h 30m left"));
    EXPECT_EQ(en().secondsLeft(30), QStringLiteral("30s left"));
}

TEST(MediaTilePresenterTest, OrientationArtAndBadges) {
    struct Row {
        const char *name;
        MediaKind kind;
        bool compact;
        // Empty leaves the choice to the presenter: cards turn portrait when a film has a poster,
        // rows stay landscape. A value forces the shape, except for live items, which stay
        // landscape.
        std::optional<bool> portrait;
        bool poster;
        const char *programImage;
        bool portraitShown, programMode, contain, liveBadge, seriesBadge;
        const char *art;
        int decodeWidth;
        MediaTileGlyph glyph;
    };
    using G = MediaTileGlyph;
    // The decode width follows the shape: 440 for a landscape card, 236 for a portrait card and
    // 176 for a row, forced portrait included. A programme image is used in live rows but not on
    // live cards, and the blanks around its address are trimmed. The glyph appears where a logo or
    // backdrop is the art, and is none over a poster or programme image.
    const Row rows[] = {
        {"live card asked for portrait", MediaKind::live, true, true, true, nullptr, false, false, true, true,
         false, "logo", 440, G::live},
        {"live row with a programme image", MediaKind::live, false, std::nullopt, false, " http://p/now.jpg ",
         false, true, false, false, false, "http://p/now.jpg", 176, G::none},
        {"live card ignores the programme image", MediaKind::live, true, std::nullopt, false,
         "http://p/now.jpg", false, false, true, true, false, "logo", 440, G::live},
        {"film card with a poster", MediaKind::vod, true, std::nullopt, true, nullptr, true, false, false,
         false, false, "poster", 236, G::none},
        {"film card without a poster", MediaKind::vod, true, std::nullopt, false, nullptr, false, false,
         false, false, false, "backdrop", 440, G::play},
        {"film row", MediaKind::vod, false, std::nullopt, true, nullptr, false, false, false, false, false,
         "backdrop", 176, G::play},
        {"series row forced portrait", MediaKind::series, false, true, true, nullptr, true, false, false,
         false, true, "poster", 176, G::none},
        {"series card forced landscape", MediaKind::series, true, false, true, nullptr, false, false, false,
         false, true, "backdrop", 440, G::series},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaTileInput input;
        input.item = itemOf(r.kind);
        // Live items keep their logo in the thumbnail field, the other kinds get a backdrop. The
        // short words stand in as addresses, so artUrl tells which field was picked.
        if (r.kind == MediaKind::live)
            input.item.thumbnailUrl = QStringLiteral("logo");
        else
            input.item.backdropUrl = QStringLiteral("backdrop");
        if (r.poster)
            input.item.posterUrl = QStringLiteral("poster");
        input.compact = r.compact;
        input.portrait = r.portrait;
        input.programImageUrl = text(r.programImage);
        const MediaTileView view = MediaTilePresenter::present(input, {}, en());
        EXPECT_EQ(view.portrait, r.portraitShown);
        EXPECT_EQ(view.programImageMode, r.programMode);
        EXPECT_EQ(view.artContain, r.contain);
        EXPECT_EQ(view.liveBadge, r.liveBadge);
        EXPECT_EQ(view.seriesBadge, r.seriesBadge);
        EXPECT_EQ(view.artUrl, QString::fromUtf8(r.art));
        EXPECT_EQ(view.artDecodeWidth, r.decodeWidth);
        // Rows fade their art in, cards don't.
        EXPECT_EQ(view.artFadeIn, !r.compact);
        EXPECT_EQ(view.glyph, r.glyph);
        // When the programme image takes the main place, the channel's logo moves to its own
        // field. Otherwise that field stays empty, so the logo isn't given twice.
        EXPECT_EQ(view.logoUrl, r.programMode ? QStringLiteral("logo") : QString());
        EXPECT_EQ(view.thumbRadius, r.compact ? 14 : 9);
    }
}

TEST(MediaTilePresenterTest, SourceLabelsAndVersionCounts) {
    MediaTileLibrary library;
    // The count callback captures this by reference, so a row has to set it before it calls
    // present().
    int libraryCount = 1;
    library.shelfSourceLabelFor = [](const MediaItem &) { return QStringLiteral("3 sources"); };
    library.vodVariantCountFor = [&libraryCount](const MediaItem &) { return libraryCount; };
    // Has a colour for whatever item it is asked about, so a view without one shows the
    // presenter's decision.
    library.sourceColorFor = [](const MediaItem &) { return std::optional<std::uint32_t>(0xFF2080FFu); };
    struct Row {
        const char *name;
        MediaKind kind;
        bool episode;
        const char *label;
        std::optional<int> count;
        int libraryCount;
        const char *shownLabel;
        std::optional<int> shownCount;
    };
    // A caller's label, even an empty one, lets the library decide for films and series: its label
    // replaces "Box", and its count replaces the caller's, so 1 removes the badge despite the
    // caller's 3. Without a label the caller's count of 3 stands against the library's 5. Episodes
    // and live items keep what the caller gave. A count of 1 draws nothing in either case.
    const Row rows[] = {
        {"library count of 1 drops the caller's 3", MediaKind::vod, false, "Box", 3, 1, "3 sources",
         std::nullopt},
        {"library count of 4", MediaKind::series, false, "", 2, 4, "3 sources", 4},
        {"no caller label: the caller's count stands", MediaKind::vod, false, nullptr, 3, 5, "", 3},
        {"an episode keeps the caller's values", MediaKind::vod, true, "Box", 3, 1, "Box", 3},
        {"a live row keeps the caller's values", MediaKind::live, false, "Box", 2, 9, "Box", 2},
        {"a count of 1 draws no badge", MediaKind::live, false, nullptr, 1, 9, "", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaTileInput input;
        input.item = itemOf(r.kind);
        // The episode number alone is enough to make the item an episode.
        if (r.episode)
            input.item.episodeNumber = 2;
        input.sourceLabel = text(r.label);
        input.variantCount = r.count;
        libraryCount = r.libraryCount;
        const MediaTileView view = MediaTilePresenter::present(input, library, en());
        EXPECT_EQ(view.sourceLabel, QString::fromUtf8(r.shownLabel));
        EXPECT_EQ(view.versionCount, r.shownCount);
        EXPECT_EQ(view.versionsBadge, r.shownCount ? en().versionsCount(*r.shownCount) : QString());
        // The colour goes with the label: it is present exactly when there is a label to show.
        EXPECT_EQ(view.sourceColor.has_value(), !view.sourceLabel.isEmpty());
    }
    EXPECT_EQ(en().versionsCount(4), QStringLiteral("4 versions"));
    // The fill darkens the colour channels and keeps the alpha. The expected values match a factor
    // of 0.72 with rounding: 32 becomes 23, 128 becomes 92 and 255 becomes 184.
    EXPECT_EQ(MediaTilePresenter::sourceBadgeFill(0xFF2080FFu), 0xFF175CB8u);
}

TEST(MediaTilePresenterTest, CaptionsJoinOnlyPresentParts) {
    struct Row {
        const char *name;
        MediaKind kind;
        const char *subtitle;
        const char *group;
        const char *label;
        double progress;
        std::optional<std::int64_t> episode;
        QString caption;
    };
    const QString left = en().minutesLeft(45);
    // A label that counts sources is put in front of the subtitle, while a plain source name is
    // left out. The group stands in for a blank subtitle. A series without either has the word for
    // series and its time left, and a meta text comes before the group. A stored "Local file" is
    // trimmed and replaced by the text of the current language.
    const Row rows[] = {
        {"a count of sources is repeated", MediaKind::vod, "Drama", nullptr, "2 sources", 0, std::nullopt,
         QStringLiteral("2 sources • Drama")},
        {"a source name is not", MediaKind::vod, "Drama", nullptr, "Box", 0, std::nullopt,
         QStringLiteral("Drama")},
        {"group when there is no subtitle", MediaKind::live, "  ", "News", nullptr, 0, std::nullopt,
         QStringLiteral("News")},
        {"series word and progress", MediaKind::series, nullptr, nullptr, nullptr, 0.5, std::nullopt,
         en().series() + QStringLiteral(" • ") + left},
        {"meta text first", MediaKind::vod, "Show · S01E02", "Group", nullptr, 0, 2,
         QStringLiteral("S01E02 · Title")},
        {"nothing at all", MediaKind::local, nullptr, nullptr, nullptr, 0, std::nullopt, QString()},
        {"stored origin subtitle is localised", MediaKind::local, " Local file ", nullptr, nullptr, 0,
         std::nullopt, en().originLocalFile()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MediaTileInput input;
        input.item = itemOf(r.kind);
        input.item.subtitle = text(r.subtitle);
        input.item.group = text(r.group);
        input.item.progress = r.progress;
        // Set for each row, but it shows just where progress is 0.5: half of 90 minutes gives the
        // 45 minutes in left.
        input.item.duration = 90min;
        input.item.episodeNumber = r.episode;
        input.sourceLabel = text(r.label);
        EXPECT_EQ(MediaTilePresenter::present(input, {}, en()).caption, r.caption);
    }
}

TEST(MediaTilePresenterTest, PortraitCardTitleLinesAndProgressBar) {
    MediaTileInput input;
    input.compact = true;
    input.item = itemOf(MediaKind::vod);
    input.item.posterUrl = QStringLiteral("poster");
    // With nothing to put on a second line, the title of a portrait card may take both.
    EXPECT_EQ(MediaTilePresenter::present(input, {}, en()).titleLines, 2);

    input.item.subtitle = QStringLiteral("Drama");
    MediaTileView view = MediaTilePresenter::present(input, {}, en());
    // The subtitle now fills the second line, so the title is held to one.
    EXPECT_EQ(view.titleLines, 1);
    EXPECT_EQ(view.secondLine, QStringLiteral("Drama"));

    // An episode always has a meta text, even an empty one.
    input.item.subtitle.reset();
    input.item.seriesId = QStringLiteral("s");
    view = MediaTilePresenter::present(input, {}, en());
    EXPECT_EQ(view.metaText, QString());
    // The empty meta text still takes the second line, so the title doesn't grow back to two.
    EXPECT_EQ(view.titleLines, 1);

    // The item's progress shows between 0.02 and 0.99; an explicit share
    // replaces it and its label.
    input.item.progress = 0.97;
    view = MediaTilePresenter::present(input, {}, en());
    // The bar goes on past the label's limit: at 0.97 it is still drawn, although a label already
    // stops at 0.95.
    EXPECT_EQ(view.progressBar, 0.97);
    EXPECT_EQ(view.progressBarHeight, 4);
    input.item.progress = 0.995;
    // Past 0.99 the item counts as watched to the end and the bar goes away.
    EXPECT_FALSE(MediaTilePresenter::present(input, {}, en()).progressBar);
    input.item.progress = 0.5;
    input.progress = 0.3;
    view = MediaTilePresenter::present(input, {}, en());
    // The caller's 0.3 is drawn in place of the item's 0.5, and the label that 0.5 would bring is
    // gone too.
    EXPECT_EQ(view.progressBar, 0.3);
    EXPECT_FALSE(view.progressLabel);
    input.compact = false;
    // The same input as a row: the bar is 3 high instead of the card's 4.
    EXPECT_EQ(MediaTilePresenter::present(input, {}, en()).progressBarHeight, 3);
}
