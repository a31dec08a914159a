#include "widgets/player_browse_panel.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "widgets/app_scaffold_messenger.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The browse panel over a real playback session with scripted engines and a
// library holding a few channels in memory.
class PlayerBrowsePanelTest : public PlaybackFixture {
protected:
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
        panel.setLoads({[this](const MediaItem &channel) { fetched.append(channel.id); }, {}});
        panel.setPlayback(playback.get());
    }

    static MediaItem grouped(const QString &id, const QString &group) {
        MediaItem m = channel(QStringLiteral("Channel ") + id, QStringLiteral("st-") + id);
        m.id = id;
        if (!group.isEmpty())
            m.group = group;
        return m;
    }
    bool play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        return driveUntilDone(run) && driveUntil([this] { return settled(*playback); });
    }
    bool playing(const QString &id) const {
        return playback->session().current && playback->session().current->id == id && settled(*playback);
    }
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
    EXPECT_EQ(peerIds(), (QStringList{"n2"}));
    ASSERT_TRUE(play(news[1]));
    pin({}, {news[3], loner});
    ASSERT_TRUE(play(loner));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.peerHeading() == QStringLiteral("For you");
    }));
    EXPECT_EQ(peerIds().value(0), QStringLiteral("n3"));
    EXPECT_FALSE(peerIds().contains(QStringLiteral("loner")));
}

TEST_F(PlayerBrowsePanelTest, LoadsNothingWhileCollapsed) {
    ASSERT_TRUE(play(news[0]));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return fetched == QStringList{"n0"} && panel.channelTitle() == QStringLiteral("Channel n0");
    }));

    playback->controls().setBrowsePanelCollapsed(true);
    ASSERT_TRUE(driveUntil([this] { return !panel.shown(); }));
    ASSERT_TRUE(play(news[1]));
    panel.refresh();
    EXPECT_EQ(fetched, QStringList{"n0"}) << "no guide fetch while collapsed";
    EXPECT_EQ(panel.channelTitle(), QStringLiteral("Channel n0")) << "the last body stays while hidden";

    // Cinema mode hides it too.
    playback->controls().setCinemaMode(true);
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
    panel.refresh();
    EXPECT_EQ(fetched, (QStringList{"n0", "n1"}));
}

TEST_F(PlayerBrowsePanelTest, ChangesChannelFromThePeers) {
    ASSERT_TRUE(play(news[0]));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return peerIds().contains(QStringLiteral("n2"));
    }));
    panel.playPeer(int(peerIds().indexOf(QStringLiteral("n2"))));
    ASSERT_TRUE(driveUntil([this] { return playing(QStringLiteral("n2")); }));
    ASSERT_TRUE(driveUntil([this] {
        panel.refresh();
        return panel.channelTitle() == QStringLiteral("Channel n2") &&
               !peerIds().contains(QStringLiteral("n2"));
    }));
    EXPECT_TRUE(peerIds().contains(QStringLiteral("n0")));
}

TEST_F(PlayerBrowsePanelTest, TellsWhatAGuideWithoutEntriesShows) {
    ASSERT_TRUE(play(news[0]));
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
    const std::int64_t now = clock.nowMs();
    const auto programme = [&](std::int64_t from, std::int64_t to, const QString &title) {
        EpgProgram p;
        p.channelId = QStringLiteral("st-n0");
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(now + from);
        p.end = DateTime::fromMsSinceEpoch(now + to);
        return p;
    };
    lib->guide().state().guideByChannel.insert(QStringLiteral("st-n0"),
                                               {programme(-2 * hour, -hour, QStringLiteral("Earlier")),
                                                programme(-hour, hour, QStringLiteral("Airing")),
                                                programme(hour, 2 * hour, QStringLiteral("Later"))});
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
    QHash<QString, int> rows;
    for (int row = 0; row < panel.guide().count(); ++row)
        if (role(row, "heading").toString().isEmpty())
            rows.insert(role(row, "title").toString(), row);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(role(0, "heading").toString().isEmpty());
    EXPECT_TRUE(role(rows["Earlier"], "line").toString().endsWith(QStringLiteral(" \u00B7 Catchup")));
    EXPECT_EQ(role(rows["Earlier"], "glyph").toString(), QString()) << "no archive for this channel";
    EXPECT_EQ(role(rows["Airing"], "tone").toString(), QStringLiteral("playing"));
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
    EXPECT_EQ(messenger.text(),
              QStringLiteral("Starts at ") +
                  QDateTime::fromMSecsSinceEpoch(later.msSinceEpoch()).toString(QStringLiteral("HH:mm")));
    panel.playGuideRow(rows["Earlier"]);
    ASSERT_TRUE(driveUntil([&] {
        return messenger.text() == QStringLiteral("Catchup isn\u2019t available for this programme.");
    }));
    EXPECT_TRUE(playing(QStringLiteral("n0")));
}

} // namespace
