/*
 * Tests the browse panel's model without its view, over a real playback session and a catalogue in
 * memory. `refresh()` brings the panel up to date with the session, so most checks play an item
 * and then refresh inside `driveUntil` until the expected state appears. The callbacks given to
 * `setLoads` record which ids were asked for, which shows that nothing is loaded twice or while
 * the panel is hidden. The first fixture covers live channels, their peers and the guide; the
 * second covers films, series, episodes and local files.
 */
#include "widgets/player_browse_panel.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_previews.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "widgets/app_scaffold_messenger.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The browse panel over a real playback session with scripted engines and a
// library holding a few channels in memory.
class PlayerBrowsePanelTest : public PlaybackFixture {
protected:
    // The engine hook and the catalogue must be ready before `makePlayback()`, and the loads
    // before the panel is given the session, so that the first fetch is recorded too.
    void SetUp() override {
        PlaybackFixture::SetUp();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        for (int i = 0; i < 4; ++i)
            news.push_back(grouped(QStringLiteral("n%1").arg(i), QStringLiteral("News")));
        loner = grouped(QStringLiteral("loner"), QString());
        std::vector<MediaItem> all = news;
        all.push_back(loner);
        lib->catalog = makeSharedList(all);
        makePlayback();
        // The first slot is the guide fetch for a channel. Recording the ids is enough; no guide
        // data comes back from it.
        panel.setLoads({[this](const MediaItem &channel) { fetched.append(channel.id); }, {}});
        panel.setPlayback(playback.get());
    }

    // The id is set afterwards to the short form, while the stream keeps the prefix "st-", which
    // is the key used for the guide. An empty group is left unset, so `loner` has no group at all.
    static MediaItem grouped(const QString &id, const QString &group) {
        MediaItem m = channel(QStringLiteral("Channel ") + id, QStringLiteral("st-") + id);
        m.id = id;
        if (!group.isEmpty())
            m.group = group;
        return m;
    }
    // Two waits, since the open may be done before the session has settled. A failure of either
    // gives false, for the caller to assert on.
    bool play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        return driveUntilDone(run) && driveUntil([this] { return settled(*playback); });
    }
    // The current item may be absent, so it is tested before its id is read.
    bool playing(const QString &id) const {
        return playback->session().current && playback->session().current->id == id && settled(*playback);
    }
    // Replaces both lists, so passing an empty list clears what an earlier call pinned.
    void pin(QList<MediaItem> favourites, QList<MediaItem> recents) {
        lib->state().favoriteChannelItems =
            makeSharedList(std::vector<MediaItem>(favourites.begin(), favourites.end()));
        lib->state().recentChannelItems =
            makeSharedList(std::vector<MediaItem>(recents.begin(), recents.end()));
    }
    QStringList peerIds() const {
        QStringList out;
        for (const MediaItem &m : panel.peerChannels())
            out.append(m.id);
        return out;
    }

    std::vector<MediaItem> news;
    MediaItem loner;
    PlayerBrowsePanel panel;
    QStringList fetched;
};

TEST_F(PlayerBrowsePanelTest, HeadsThePeersBySource) {
    ASSERT_TRUE(play(news[0]));
    // The panel follows the session with a delay, so the model is refreshed on each turn until the
    // heading matches. The channel being played is left out of its own peers: n1 to n3 remain.
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.peerHeading() == QStringLiteral("More in News");
    }));
    EXPECT_EQ(panel.body(), QStringLiteral("live"));
    EXPECT_EQ(peerIds(), (QStringList{"n1", "n2", "n3"}));
    EXPECT_EQ(panel.peers().count(), 3);

    // A channel without a group: favourites, else recent channels.
    pin({news[2], loner}, {news[3]});
    ASSERT_TRUE(play(loner));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.peerHeading() == QStringLiteral("Favorites");
    }));
    // Both `news[2]` and `loner` are favourites, but `loner` is playing and drops out. The recent
    // n3 is not mixed in while a favourite is left.
    EXPECT_EQ(peerIds(), (QStringList{"n2"}));
    // Another channel in between makes the second `loner` a real change of channel, this time with
    // no favourites pinned.
    ASSERT_TRUE(play(news[1]));
    pin({}, {news[3], loner});
    ASSERT_TRUE(play(loner));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.peerHeading() == QStringLiteral("For you");
    }));
    // `value(0)` gives an empty string for an empty list, so a failure is reported without an
    // index out of range.
    EXPECT_EQ(peerIds().value(0), QStringLiteral("n3"));
    EXPECT_FALSE(peerIds().contains(QStringLiteral("loner")));
}

TEST_F(PlayerBrowsePanelTest, LoadsNothingWhileCollapsed) {
    ASSERT_TRUE(play(news[0]));
    // Waits for the fetch and for the title, so that the state before collapsing is complete.
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return fetched == QStringList{"n0"} && panel.channelTitle() == QStringLiteral("Channel n0");
    }));

    playback->controls().setBrowsePanelCollapsed(true);
    ASSERT_TRUE(driveUntil([this] { return !panel.shown(); }));
    ASSERT_TRUE(play(news[1]));
    panel.refresh();
    // A refresh while hidden must leave both the fetches and the shown body alone, although the
    // session has moved on to n1.
    EXPECT_EQ(fetched, QStringList{"n0"}) << "no guide fetch while collapsed";
    EXPECT_EQ(panel.channelTitle(), QStringLiteral("Channel n0")) << "the last body stays while hidden";

    // Cinema mode hides it too.
    playback->controls().setCinemaMode(true);
    // Cinema mode goes on before the collapse is lifted. The other way round the panel would be
    // visible for a moment and could fetch n1 too early.
    playback->controls().setBrowsePanelCollapsed(false);
    panel.refresh();
    EXPECT_FALSE(panel.shown());
    EXPECT_EQ(fetched, QStringList{"n0"});

    // Shown again: the current channel is built and warmed, once.
    playback->controls().setCinemaMode(false);
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.shown() && panel.channelTitle() == QStringLiteral("Channel n1");
    }));
    // One more refresh on an unchanged channel, to show that it does not fetch n1 again.
    panel.refresh();
    EXPECT_EQ(fetched, (QStringList{"n0", "n1"}));
}

TEST_F(PlayerBrowsePanelTest, ChangesChannelFromThePeers) {
    ASSERT_TRUE(play(news[0]));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return peerIds().contains(QStringLiteral("n2"));
    }));
    // `playPeer` takes a row, so the row is looked up by id; the wait above makes sure that n2 is
    // there.
    panel.playPeer(int(peerIds().indexOf(QStringLiteral("n2"))));
    ASSERT_TRUE(driveUntil([this] { return playing(QStringLiteral("n2")); }));
    // The change is complete when the title is n2's and n2 has left the peers. After that n0,
    // which was playing before, must be among them.
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.channelTitle() == QStringLiteral("Channel n2") &&
               !peerIds().contains(QStringLiteral("n2"));
    }));
    EXPECT_TRUE(peerIds().contains(QStringLiteral("n0")));
}

TEST_F(PlayerBrowsePanelTest, TellsWhatAGuideWithoutEntriesShows) {
    ASSERT_TRUE(play(news[0]));
    // Tab 1 is the guide. The empty text arrives later than the tab change, hence the wait, and
    // the model then has no rows, not even a heading.
    panel.setTab(1);
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return !panel.guideEmptyText().isEmpty();
    }));
    EXPECT_EQ(panel.tab(), 1);
    EXPECT_EQ(panel.guide().count(), 0);
    EXPECT_EQ(panel.guideEmptyText(), QStringLiteral("No guide entries for this channel yet."));
}

TEST_F(PlayerBrowsePanelTest, TheGuideTabMarksAndPlaysTheChannelsProgrammes) {
    AppScaffoldMessenger messenger(clock);
    panel.setMessenger(&messenger);
    const std::int64_t hour = 3600000;
    // Programme times are offsets from the fixture's clock, so "Airing" surrounds the present by
    // an hour on each side at any clock time.
    const std::int64_t now = clock.nowMs();
    const auto programme = [&](std::int64_t from, std::int64_t to, const QString &title) {
        EpgProgram p;
        p.channelId = QStringLiteral("st-n0");
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(now + from);
        p.end = DateTime::fromMsSinceEpoch(now + to);
        return p;
    };
    // Keyed by the stream's id "st-n0", not by the item's id "n0".
    lib->guide().state().guideByChannel.insert(QStringLiteral("st-n0"),
                                               {programme(-2 * hour, -hour, QStringLiteral("Earlier")),
                                                programme(-hour, hour, QStringLiteral("Airing")),
                                                programme(hour, 2 * hour, QStringLiteral("Later"))});
    // The guide is written straight into the library's state, so the revision is raised by hand to
    // mark the change.
    ++lib->epgRevision;
    ASSERT_TRUE(play(news[0]));
    panel.setTab(1);
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.guideProgrammes().size() == 3;
    }));
    // Each tile under a heading of its day.
    const auto role = [this](int row, const char *name) {
        return panel.guide().data(panel.guide().index(row), panel.guide().roleNames().key(name));
    };
    // Heading rows have a heading text and tiles have none. Tiles are found by title because the
    // number of headings varies: four hours around the present may cross midnight and add a second
    // day.
    QHash<QString, int> rows;
    for (int row = 0; row < panel.guide().count(); ++row)
        if (role(row, "heading").toString().isEmpty())
            rows.insert(role(row, "title").toString(), row);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(role(0, "heading").toString().isEmpty());
    EXPECT_TRUE(role(rows["Earlier"], "line").toString().endsWith(QStringLiteral(" \u00B7 Catchup")));
    // The same programme would have a history glyph if the channel kept an archive.
    EXPECT_EQ(role(rows["Earlier"], "glyph").toString(), QString()) << "no archive for this channel";
    EXPECT_EQ(role(rows["Airing"], "tone").toString(), QStringLiteral("playing"));
    // The session plays at the live edge, so the playhead and the present are both inside this
    // programme, which gives "Playing" and "Live" together.
    EXPECT_TRUE(
        role(rows["Airing"], "line").toString().endsWith(QStringLiteral(" \u00B7 Playing \u00B7 Live")));
    EXPECT_EQ(role(rows["Airing"], "glyph").toString(), QStringLiteral("live_tv"));
    EXPECT_EQ(role(rows["Later"], "tone").toString(), QStringLiteral("plain"));
    EXPECT_TRUE(role(rows["Later"], "line").toString().endsWith(QStringLiteral(" \u00B7 Upcoming")));

    // A programme ahead tells when it starts; one gone without an archive
    // says so; the session stays on its channel.
    panel.playGuideRow(rows["Later"]);
    ASSERT_TRUE(driveUntil([&] { return messenger.text().startsWith(QStringLiteral("Starts at ")); }));
    const DateTime later = panel.guideProgrammes()[2].start;
    // `fromMSecsSinceEpoch` without a zone gives the machine's local time, so the expected text
    // follows the zone the test runs in.
    EXPECT_EQ(messenger.text(),
              QStringLiteral("Starts at ") +
                  QDateTime::fromMSecsSinceEpoch(later.msSinceEpoch()).toString(QStringLiteral("HH:mm")));
    panel.playGuideRow(rows["Earlier"]);
    ASSERT_TRUE(driveUntil([&] {
        return messenger.text() == QStringLiteral("Catchup isn\u2019t available for this programme.");
    }));
    // Neither refusal may disturb what is playing.
    EXPECT_TRUE(playing(QStringLiteral("n0")));
}

// The on-demand and local-file bodies over a catalogue of films of two
// groups, a series and one of its episodes.
class PlayerBrowseVodTest : public PlaybackFixture {
protected:
    // `episode` is not put in the catalogue: it is played directly, and its `seriesId` leads to
    // `show`. The film in another group gives the library something outside "Noir".
    void SetUp() override {
        PlaybackFixture::SetUp();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        for (int i = 0; i < 4; ++i)
            noir.push_back(film(QStringLiteral("noir%1").arg(i), QStringLiteral("Noir")));
        show = film(QStringLiteral("show"), QStringLiteral("Noir"));
        show.kind = MediaKind::series;
        show.title = QStringLiteral("The Show");
        episode = film(QStringLiteral("show-e5"), QStringLiteral("Noir"));
        episode.seriesId = QStringLiteral("show");
        episode.seasonNumber = 1;
        episode.episodeNumber = 5;
        std::vector<MediaItem> all = noir;
        all.push_back(show);
        all.push_back(film(QStringLiteral("western"), QStringLiteral("Western")));
        lib->catalog = makeSharedList(all);
        makePlayback();
        // The third slot is the details load; its ids show which items were asked for and how
        // often.
        panel.setLoads({{}, {}, [this](const MediaItem &m) { detailLoads.append(m.id); }, {}});
        panel.setPlayback(playback.get());
    }

    static MediaItem film(const QString &id, const QString &group) {
        MediaItem m = vod(id);
        m.title = QStringLiteral("Film ") + id;
        m.group = group;
        m.year = 2001;
        return m;
    }
    bool play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        return driveUntilDone(run) && driveUntil([this] { return settled(*playback); });
    }
    // Plays the item and waits for its body.
    bool showing(const MediaItem &m, const QString &body = QStringLiteral("vod")) {
        // Both conditions count: the body is "vod" for one film after another, so only the title
        // tells that the panel has moved on.
        return play(m) && driveUntil([&] {
                   panel.refresh();
                   return panel.body() == body && panel.itemTitle() == m.title;
               });
    }
    QStringList suggestionIds() const {
        QStringList out;
        for (const MediaItem &m : panel.suggestionItems())
            out.append(m.id);
        return out;
    }
    // Asked from the library, since the text depends on its sources and may be empty.
    QString label(const MediaItem &m) const { return lib->sources().streamUrls().sourceLabelFor(m); }

    std::vector<MediaItem> noir;
    MediaItem show;
    MediaItem episode;
    PlayerBrowsePanel panel;
    QStringList detailLoads;
};

TEST_F(PlayerBrowseVodTest, ShowsTheTitleDetailsAndFoldsOnlyADescriptionPast160Characters) {
    MediaItem exact = noir[0];
    // 164 characters as stored, 160 once trimmed. Counting before trimming would make it foldable.
    exact.plot = QStringLiteral("  ") + QString(160, u'a') + QStringLiteral("  ");
    // Four genres, of which the facts line takes the first three, so "History" must be missing.
    exact.genres = {QStringLiteral("Drama"), QStringLiteral("Crime"), QStringLiteral("War"),
                    QStringLiteral("History")};
    exact.resolution = QStringLiteral("1080p");
    ASSERT_TRUE(showing(exact));
    EXPECT_EQ(panel.itemDescription().size(), 160) << "trimmed";
    EXPECT_FALSE(panel.descriptionFoldable());
    // An empty source label adds nothing, not even a separator.
    EXPECT_EQ(panel.factsLine(), QStringLiteral("2001 \u00B7 Drama \u00B7 Crime \u00B7 War \u00B7 1080p") +
                                     (label(exact).isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + label(exact)));
    EXPECT_EQ(detailLoads, QStringList{"noir0"});

    // Details win over the item's own fields, their genres even when empty.
    MediaItem longer = noir[1];
    longer.plot = QString(161, u'b');
    longer.genres = {QStringLiteral("Comedy")};
    // `genres` is left empty on purpose: the details still win, so "Comedy" disappears from the
    // facts. The year 1999 likewise replaces the film's 2001.
    MediaDetails details;
    details.id = longer.id;
    details.title = QStringLiteral("Film noir1, restored");
    details.year = 1999;
    // Cached before the film is opened, so the details are there when the panel builds its body.
    lib->vod().titles().cacheDetails(details);
    // `showing()` would not do here, because it waits for the item's own title, which the details
    // replace.
    ASSERT_TRUE(play(longer));
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        return panel.itemTitle() == details.title;
    }));
    EXPECT_TRUE(panel.descriptionFoldable()) << "161 characters fold";
    EXPECT_TRUE(panel.factsLine().startsWith(QStringLiteral("1999"))) << panel.factsLine().toStdString();
    EXPECT_FALSE(panel.factsLine().contains(QStringLiteral("Comedy")));

    // The expanded flag is the panel's: it stays on for the next item.
    panel.toggleDescription();
    EXPECT_TRUE(panel.descriptionExpanded());
    ASSERT_TRUE(showing(noir[2]));
    EXPECT_TRUE(panel.descriptionExpanded());
    EXPECT_EQ(detailLoads, (QStringList{"noir0", "noir1", "noir2"})) << "one details load per item";
}

TEST_F(PlayerBrowseVodTest, AnEpisodeTagsItsFactsAndItsEpisodesButtonOpensTheSeries) {
    // The signal carries the series and a flag: true when the player is to be left, false when the
    // page opens above it.
    QSignalSpy series(&panel, &PlayerBrowsePanel::seriesRequested);
    // Its series id is not in the catalogue, its title does not name the show and its group is
    // cleared, so no series can be found for it.
    MediaItem orphan = episode;
    orphan.id = QStringLiteral("orphan");
    orphan.title = QStringLiteral("Episode 5");
    orphan.seriesId = QStringLiteral("nowhere");
    orphan.group.reset();
    ASSERT_TRUE(showing(orphan));
    // Season and episode are padded to two digits, 1 and 5 giving "S01E05", and stand before the
    // year.
    EXPECT_TRUE(panel.factsLine().startsWith(QStringLiteral("S01E05 \u00B7 2001")))
        << panel.factsLine().toStdString();
    // The button is there because the item is an episode; whether its series can be found matters
    // when it is pressed.
    EXPECT_TRUE(panel.episodesShown());
    // No series to find: nothing happens and the player stays.
    panel.openEpisodes();
    EXPECT_EQ(series.count(), 0);
    EXPECT_FALSE(playback->isMinimized());

    ASSERT_TRUE(play(episode));
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        return panel.itemTitle() == episode.title;
    }));
    panel.openEpisodes();
    // Must be an ASSERT, since the next lines read the first recorded signal.
    ASSERT_EQ(series.count(), 1);
    EXPECT_EQ(series[0][0].value<MediaItem>().id, QStringLiteral("show"));
    EXPECT_TRUE(series[0][1].toBool()) << "leaves the player";

    // A film has no episodes button.
    ASSERT_TRUE(showing(noir[0]));
    EXPECT_FALSE(panel.episodesShown());
}

TEST_F(PlayerBrowseVodTest, MoreLikeThisComesFromTheLibraryAndASeriesOpensItsPage) {
    QSignalSpy series(&panel, &PlayerBrowsePanel::seriesRequested);
    ASSERT_TRUE(showing(noir[0]));
    // The expected list comes from the library with the panel's own count, so the test fixes the
    // source and the order without repeating how films are chosen.
    QStringList expected;
    for (const MediaItem &m :
         lib->vod().previews().vodSuggestionsFor(noir[0], PlayerBrowsePanel::kSuggestionCount))
        expected.append(m.id);
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        return suggestionIds() == expected;
    })) << suggestionIds().join(u',').toStdString();
    EXPECT_TRUE(expected.contains(QStringLiteral("show")));
    EXPECT_FALSE(expected.contains(QStringLiteral("noir0")));
    ASSERT_EQ(panel.suggestions().count(), expected.size());

    // The rows: year, group and, for a series, "Series".
    const auto role = [this](int row, const char *name) {
        return panel.suggestions().data(panel.suggestions().index(row),
                                        panel.suggestions().roleNames().key(name));
    };
    // Rows of the model follow the order of the ids, so an index into `expected` is also the row.
    const int showRow = int(expected.indexOf(QStringLiteral("show")));
    EXPECT_EQ(role(showRow, "title").toString(), QStringLiteral("The Show"));
    EXPECT_EQ(role(showRow, "line").toString(), QStringLiteral("2001 \u00B7 Noir \u00B7 Series"));
    EXPECT_TRUE(role(showRow, "series").toBool());

    // A series opens its page over the player; a film plays in the session.
    panel.playSuggestion(showRow);
    // Choosing a series asks for its page and leaves the session as it was: noir0 is still
    // current.
    ASSERT_EQ(series.count(), 1);
    EXPECT_EQ(series[0][0].value<MediaItem>().id, QStringLiteral("show"));
    EXPECT_FALSE(series[0][1].toBool()) << "the player stays beneath";
    EXPECT_EQ(playback->session().current->id, QStringLiteral("noir0"));
    const int filmRow = int(expected.indexOf(QStringLiteral("noir1")));
    // `indexOf` gives -1 for a missing id, which must not be passed on as a row.
    ASSERT_GE(filmRow, 0);
    panel.playSuggestion(filmRow);
    ASSERT_TRUE(driveUntil([&] { return playback->session().current->id == u"noir1" && settled(*playback); }));
    ASSERT_TRUE(driveUntil([&] {
        // The list is rebuilt for the new film: noir1 leaves it, and noir0 can be suggested again.
        panel.refresh();
        return panel.itemTitle() == noir[1].title && !suggestionIds().contains(QStringLiteral("noir1"));
    }));
    EXPECT_TRUE(suggestionIds().contains(QStringLiteral("noir0")));
}

TEST_F(PlayerBrowseVodTest, TheLaterAnswerReplacesTheSuggestionsOnlyForTheItemStillShown) {
    int asked = 0;
    // These loads replace those of `SetUp()`, so details are no longer recorded here. The item
    // comes by value, which gives the coroutine its own copy. The answer carries the id asked for,
    // so it shows which item it belongs to.
    panel.setLoads({{}, {}, {}, [&](MediaItem m) -> QCoro::Task<QList<MediaItem>> {
                        ++asked;
                        MediaItem answer = film(QStringLiteral("later-for-") + m.id, QStringLiteral("Noir"));
                        co_return QList<MediaItem>{answer};
                    }});
    ASSERT_TRUE(showing(noir[0]));
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        // The library's own suggestions may be listed first, so the wait lasts until the single
        // later answer has taken their place.
        return suggestionIds() == QStringList{"later-for-noir0"};
    }));
    EXPECT_EQ(asked, 1);
    // Nothing is asked again for the same item.
    panel.refresh();
    EXPECT_EQ(asked, 1);
}

TEST_F(PlayerBrowseVodTest, ALocalFileShowsItsLinesAndLoadsNothing) {
    MediaItem file = item(QStringLiteral("file"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    file.title = QStringLiteral("holiday.mkv");
    file.playUrl = QStringLiteral("file:///videos/holiday.mkv");
    file.resolution = QStringLiteral("720p");
    // The text and the group would give a film a folded description and suggestions, so finding
    // both empty below comes from the item being a local file.
    file.plot = QString(200, u'x');
    file.group = QStringLiteral("Noir");
    ASSERT_TRUE(showing(file, QStringLiteral("local")));
    // "Local" stands in while the file has no subtitle of its own.
    EXPECT_EQ(panel.itemSubtitle(), QStringLiteral("Local"));
    EXPECT_TRUE(panel.factsLine().startsWith(QStringLiteral("720p"))) << panel.factsLine().toStdString();
    EXPECT_TRUE(panel.itemDescription().isEmpty());
    EXPECT_TRUE(panel.suggestionItems().isEmpty());
    EXPECT_EQ(panel.suggestions().count(), 0);
    EXPECT_TRUE(detailLoads.isEmpty()) << "no details load";
    EXPECT_EQ(panel.downloadButton(), nullptr) << "no download of a local file";

    // A film after it loads; the file again shows its own subtitle.
    ASSERT_TRUE(showing(noir[0]));
    EXPECT_FALSE(panel.suggestionItems().isEmpty());
    // `file` is a copy held by the test, so the new subtitle reaches the panel when it is opened
    // again.
    file.subtitle = QStringLiteral("Camera roll");
    ASSERT_TRUE(showing(file, QStringLiteral("local")));
    EXPECT_EQ(panel.itemSubtitle(), QStringLiteral("Camera roll"));
    EXPECT_TRUE(panel.suggestionItems().isEmpty());
    // The film is the one entry, although the file has been shown twice.
    EXPECT_EQ(detailLoads, QStringList{"noir0"});
}

TEST_F(PlayerBrowseVodTest, NothingLoadsWhileCollapsedAndMyListToggles) {
    ASSERT_TRUE(showing(noir[0]));
    playback->controls().setBrowsePanelCollapsed(true);
    ASSERT_TRUE(driveUntil([this] { return !panel.shown(); }));
    // Opened while the panel is hidden: the session changes, but neither the body nor the list of
    // details loads follows.
    ASSERT_TRUE(play(noir[1]));
    panel.refresh();
    EXPECT_EQ(detailLoads, QStringList{"noir0"});
    EXPECT_EQ(panel.itemTitle(), noir[0].title) << "the last body stays while hidden";
    playback->controls().setBrowsePanelCollapsed(false);
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        return panel.itemTitle() == noir[1].title;
    }));
    // Showing the panel again makes up for the missed item with one load, and noir0 is not loaded
    // again.
    EXPECT_EQ(detailLoads, (QStringList{"noir0", "noir1"}));

    EXPECT_FALSE(panel.inMyList());
    panel.toggleWatchlist();
    // The list is saved asynchronously, so the new state is waited for instead of being read right
    // after the toggle.
    ASSERT_TRUE(driveUntil([&] {
        panel.refresh();
        return panel.inMyList();
    }));
}

} // namespace
