// The 10-foot player's related-titles and library-search panels over a real
// library and playback holder.
#include "providers/playback_fixture.h"

#include "l10n/texts.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/library_lifecycle.h"
#include "screens/player/tv_library_search_overlay_state.h"
#include "screens/player/tv_related_overlay_state.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class TvTitlePanels : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // The hook is registered before makePlayback(), so it is in place by the time play() needs
        // an engine. A started engine lets open() finish without the test emitting anything by
        // hand.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
    }
    // Title and group are what the related panel shows as a row's title and subtitle: id "b" gives
    // "Title b" with "Noir" below it.
    static MediaItem titled(const QString &id, MediaKind kind = MediaKind::vod,
                            const QString &group = QStringLiteral("Noir")) {
        MediaItem m = item(id, std::nullopt, kind, MediaOrigin::url);
        m.title = QStringLiteral("Title ") + id;
        m.group = group;
        m.playUrl = QStringLiteral("http://127.0.0.1:9/") + id;
        return m;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the tests check the
    // session or the suggestions afterwards.
    void play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
};

// A fetch that answers only when the test opens its gate.
struct GatedFetch {
    struct Pending {
        QString id;
        std::shared_ptr<QTimer> gate;
    };
    // Entries are kept in the order they were asked for and stay after their answer, so the size
    // counts all fetches made so far.
    std::vector<Pending> pending;
    QHash<QString, QList<MediaItem>> answers;
    // Raised once the gate has opened but before the answer reaches the caller, so a test that
    // waits for it still has to spin the loop.
    int answered = 0;

    // The returned function holds this object's address, so a GatedFetch is declared before the
    // panel that uses it and is destroyed after it. The item is taken by value because it is read
    // again after the suspension.
    TvRelatedOverlayState::FullFetch fetch() {
        return [this](MediaItem item, int) -> QCoro::Task<QList<MediaItem>> {
            // Shared by the coroutine and the pending entry, so the gate stays valid whichever of
            // them lets go first.
            auto gate = std::make_shared<QTimer>();
            // Without single shot, start(0) would go on firing on each turn of the event loop.
            gate->setSingleShot(true);
            pending.push_back({item.id, gate});
            co_await qCoro(gate.get(), &QTimer::timeout);
            ++answered;
            // An id with no prepared answer gives an empty list.
            co_return answers.value(item.id);
        };
    }
    // The timer fires from the event loop and not inside this call, so nothing has been answered
    // yet when it returns.
    void open(const QString &id) {
        for (const Pending &p : pending)
            if (p.id == id)
                p.gate->start(0);
    }
};

} // namespace

TEST_F(TvTitlePanels, RelatedHoldsAtMostSixteenTitlesAndDropsALateAnswer) {
    const MediaItem shown = [] {
        MediaItem m = titled(QStringLiteral("shown"));
        m.seriesId = QStringLiteral("its-series");
        return m;
    }();
    // None of these may be suggested: the playing title itself, the series it belongs to, a live
    // channel and a catch-up programme. The episode below joins them, although it belongs to
    // another series.
    std::vector<MediaItem> catalog{shown, titled(QStringLiteral("its-series"), MediaKind::series),
                                   titled(QStringLiteral("channel"), MediaKind::live),
                                   titled(QStringLiteral("old-show"), MediaKind::catchup)};
    MediaItem episode = titled(QStringLiteral("episode"));
    episode.seriesId = QStringLiteral("other");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    catalog.push_back(episode);
    // These are the eligible titles, n00 to n23, padded to two digits so that n03 can be named
    // below.
    for (int i = 0; i < 24; ++i)
        catalog.push_back(titled(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'))));
    lib->catalog = makeSharedList<MediaItem>(catalog);

    play(shown);
    GatedFetch gated;
    // Neither "late" nor "full" is in the catalog, so seeing one of them proves that it came from
    // the fetch.
    gated.answers.insert(QStringLiteral("shown"), {titled(QStringLiteral("late"))});
    gated.answers.insert(QStringLiteral("n03"), {titled(QStringLiteral("full"))});
    TvRelatedOverlayState s(*playback, nullptr, nullptr, nullptr, gated.fetch());
    ASSERT_EQ(s.suggestionsKey(), QStringLiteral("shown"));
    // Read before the loop runs again and with the gate still shut, so this list comes from the
    // catalog and not from the fetch.
    const QStringList quick = ids(s.suggestions());
    EXPECT_GT(quick.size(), 0);
    EXPECT_LE(quick.size(), TvRelatedOverlayState::kLimit);
    for (const char *never : {"shown", "its-series", "channel", "old-show", "episode"})
        EXPECT_FALSE(quick.contains(QString::fromLatin1(never))) << never;

    // Another title plays before the first answer: that answer is dropped.
    play(titled(QStringLiteral("n03")));
    ASSERT_EQ(s.suggestionsKey(), QStringLiteral("n03"));
    EXPECT_FALSE(ids(s.suggestions()).contains(QStringLiteral("n03")));
    // One fetch for each title played: the first is still waiting when the second is made.
    ASSERT_EQ(gated.pending.size(), 2u);
    gated.open(QStringLiteral("shown"));
    ASSERT_TRUE(runUntil([&] { return gated.answered == 1; }));
    // Extra turns of the loop give a wrongly accepted answer the chance to show up before the
    // check.
    spin();
    EXPECT_FALSE(ids(s.suggestions()).contains(QStringLiteral("late")));
    gated.open(QStringLiteral("n03"));
    // The full answer replaces the quick list instead of being added to it, so exactly one title
    // remains.
    ASSERT_TRUE(runUntil([&] { return ids(s.suggestions()) == QStringList{QStringLiteral("full")}; }));
    EXPECT_EQ(s.rows().size(), 1);
}

TEST_F(TvTitlePanels, RelatedPlaysTheChosenTitleAndCloses) {
    lib->catalog = makeSharedList<MediaItem>({titled(QStringLiteral("a")), titled(QStringLiteral("b"))});
    play(titled(QStringLiteral("a")));
    // No fetch is passed here, so the list rests on the catalog: "a" is playing, which leaves "b".
    TvRelatedOverlayState s(*playback, nullptr);
    int closes = 0;
    QObject::connect(&s, &TvRelatedOverlayState::closed, [&] { ++closes; });
    ASSERT_EQ(ids(s.suggestions()), QStringList{QStringLiteral("b")});
    const QVariantMap row = s.rows().at(0).toMap();
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), u"Title b");
    EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(), u"Noir");
    s.select(0);
    // The panel closes after the chosen title has been opened, so the session already holds "b"
    // when the signal arrives.
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
    EXPECT_EQ(playback->session().current->id, u"b");
}

namespace {

class TvLibrarySearchPanel : public TvTitlePanels {
protected:
    void SetUp() override {
        TvTitlePanels::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        lib->lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        lib->sources().setSourcesKnown(true);
        // The one listed source is s1, the source the channels below are stored under.
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        std::vector<MediaItem> channels;
        for (const char *name : {"Arte HD", "News 24", "Sport One"}) {
            // The id is the name in lower case without spaces, for example "news24" for "News 24".
            MediaItem m = item(QString::fromLatin1(name).toLower().remove(u' '), QStringLiteral("s1"),
                               MediaKind::live, MediaOrigin::iptvM3u);
            m.title = QString::fromLatin1(name);
            m.channelName = m.title;
            m.streamId = m.id;
            channels.push_back(m);
        }
        // runTask waits for the write to end, so the channels are stored before a test sends its
        // first query.
        runTask(lib->live().replaceLiveSourceInDb(channels, QStringLiteral("s1")));
    }
    static QStringList titles(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.title);
        return out;
    }
    Texts texts;
};

} // namespace

TEST_F(TvLibrarySearchPanel, SpacesFromThePhoneShowTypeOnPhoneAndANewerQueryWins) {
    TvLibrarySearchOverlayState s(*playback, nullptr, true, &texts);
    int remotes = 0;
    QObject::connect(&s, &TvLibrarySearchOverlayState::remoteWanted, [&] { ++remotes; });
    s.start();
    // A second start() must not ask for the remote again; reopenRemote() at the end of the test
    // does.
    s.start();
    EXPECT_EQ(remotes, 1);
    EXPECT_TRUE(s.phoneAutofocus());

    // Two queries in a row: only the second one's answer lands.
    s.runSearch(QStringLiteral("  arte "));
    // The searching flag and the trimmed query are set inside the call, before the event loop has
    // run.
    EXPECT_TRUE(s.searching());
    EXPECT_EQ(s.query(), u"arte");
    s.runSearch(QStringLiteral("news"));
    ASSERT_TRUE(runUntil([&] { return !s.searching(); }));
    // Lets a late answer to "arte" arrive, which would replace the "News 24" result if it were
    // accepted.
    spin();
    EXPECT_EQ(s.query(), u"news");
    EXPECT_EQ(titles(s.results()), QStringList{QStringLiteral("News 24")});
    EXPECT_EQ(s.rows().at(0).toMap().value(QStringLiteral("subtitle")).toString(), u"Live");
    EXPECT_FALSE(s.phoneAutofocus());

    s.runSearch(QStringLiteral("zzz"));
    ASSERT_TRUE(runUntil([&] { return !s.searching(); }));
    EXPECT_TRUE(s.results().empty());
    // After a query without results the text differs from the prompt shown when there is no query.
    EXPECT_EQ(s.emptyText(), u"No matches");

    // Spaces clear the results and show the prompt.
    s.runSearch(QStringLiteral("news"));
    ASSERT_TRUE(runUntil([&] { return !s.searching(); }));
    ASSERT_FALSE(s.results().empty());
    s.runSearch(QStringLiteral("   "));
    // A blank query starts no search, so there is nothing to wait for and the old results are gone
    // at once.
    EXPECT_FALSE(s.searching());
    EXPECT_TRUE(s.results().empty());
    EXPECT_TRUE(s.query().isEmpty());
    EXPECT_EQ(s.emptyText(), u"Type on phone");

    // The phone button opens the remote again.
    s.reopenRemote();
    EXPECT_EQ(remotes, 2);
}

TEST_F(TvLibrarySearchPanel, WithoutThePhoneRemoteThePanelNeverOpensIt) {
    // The third argument turns the phone remote off: start() and reopenRemote() then stay silent,
    // while the prompt text is unchanged.
    TvLibrarySearchOverlayState s(*playback, nullptr, false, &texts);
    int remotes = 0;
    QObject::connect(&s, &TvLibrarySearchOverlayState::remoteWanted, [&] { ++remotes; });
    s.start();
    s.reopenRemote();
    EXPECT_EQ(remotes, 0);
    EXPECT_FALSE(s.phoneButton());
    EXPECT_EQ(s.emptyText(), u"Type on phone");
}
