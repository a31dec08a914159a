/*
 * Checks how a radio station list is built from channels in the live database, the user's own
 * stations and the category list, and how chips and a search narrow it. The tests seed a library
 * first, put in an own station or another page reader where needed, and only then wire the model,
 * so that its first load works on that state. Loading is asynchronous, so a test waits on a
 * condition before it reads rows. A later change to the library is announced with
 * notifyListeners(). The last test adds and removes stations through dialogs, with a local server
 * supplying an address that fails.
 */
#include "library_screens_fixture.h"
#include "models/iptv_category.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "screens/library/music_screen_model.h"
#include "support/fake_http_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class MusicScreenModelTest : public LibraryScreensFixture {
protected:
    static MediaItem channel(const QString &id, const QString &group) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::live, MediaOrigin::iptvM3u);
        m.title = QStringLiteral("Station ") + id;
        m.group = group;
        m.streamId = QStringLiteral("st-") + id;
        m.playUrl = QStringLiteral("http://radio.test/") + id;
        return m;
    }
    static IptvCategory category(const QString &name) {
        IptvCategory c;
        c.id = name;
        c.name = name;
        c.kind = IptvCategoryKind::live;
        return c;
    }
    // Groups of `perGroup` channels each in the live database of source s1.
    LibraryProvider &seeded(const QStringList &groups, int perGroup) {
        LibraryProvider &library = screenLibrary();
        library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        // The catalog is left empty, so the seeded channels exist only in the live database
        // written below.
        library.catalog = makeSharedList<MediaItem>();
        std::vector<MediaItem> rows;
        QList<IptvCategory> categories;
        for (const QString &group : groups) {
            categories.append(category(group));
            // Ids are the last letter of the group and a three-digit position, such as C-039 for
            // the 40th channel of Radio C. The padding makes text order equal position order.
            // Groups seeded together need different last letters, or their ids would collide.
            for (int i = 0; i < perGroup; ++i)
                rows.push_back(channel(QStringLiteral("%1-%2").arg(group.right(1)).arg(i, 3, 10, QLatin1Char('0')), group));
        }
        runTask(library.live().replaceLiveSourceInDb(rows, QStringLiteral("s1")));
        EXPECT_TRUE(library.liveDbActive);
        library.categories = makeSharedList<IptvCategory>(std::vector<IptvCategory>(categories.begin(), categories.end()));
        return library;
    }
    // Call this after the library is prepared. The tests set localMedia, categories and readPage
    // beforehand, and the library goes in last, when texts, router and actions are already in
    // place.
    void wire(LibraryProvider &library) {
        model.setTextsObject(&texts);
        model.setRouterObject(router.get());
        model.setActionsObject(actions.get());
        model.setLibraryObject(&library);
    }
    // This also needs at least one station, so it cannot be used to wait for a load that ends
    // empty or fails. Those tests wait on the body or on a read counter.
    bool loaded() {
        return runUntil([&] { return !model.loading() && !model.liveStations().empty(); });
    }
    QStringList chipLabels() const {
        QStringList out;
        for (const QVariant &chip : model.chips())
            out << chip.toMap().value("label").toString();
        return out;
    }
    QStringList visibleIds() const {
        QStringList out;
        for (const MediaItem &m : model.visibleStations())
            out << m.id;
        return out;
    }
    int countIn(const QString &prefix) const {
        int n = 0;
        for (const MediaItem &m : model.liveStations())
            n += m.id.startsWith(prefix) ? 1 : 0;
        return n;
    }

    MusicScreenModel model;
};

TEST_F(MusicScreenModelTest, ThreeGroupsOf150LoadTwoHundredStationsInGroupAndPositionOrder) {
    LibraryProvider &library = seeded({QStringLiteral("Radio C"), QStringLiteral("Radio A"), QStringLiteral("Radio B")}, 150);
    // An own station that is also a channel of the sources.
    MediaItem own = channel(QStringLiteral("A-005"), QStringLiteral("Radio"));
    // With the origin changed and no source id, the entry no longer belongs to s1, but it keeps
    // the id A-005. That shared id is what the duplicate check below relies on.
    own.origin = MediaOrigin::url;
    own.sourceId.reset();
    own.title = QStringLiteral("My favourite");
    library.localMedia = makeSharedList<MediaItem>({own});
    wire(library);
    ASSERT_TRUE(loaded());

    EXPECT_EQ(model.liveStations().size(), 200u);
    // A group gives at most 80 of its 150 channels and the whole list stops at 200, so the third
    // group gets 200 - 80 - 80 = 40. The groups were seeded as C, A, B, yet C is the one cut
    // short, because the names are sorted first.
    EXPECT_EQ(countIn("A-"), 80);
    EXPECT_EQ(countIn("B-"), 80);
    EXPECT_EQ(countIn("C-"), 40);
    EXPECT_EQ(model.liveStations().front().id, u"A-000");
    EXPECT_EQ(model.liveStations().at(80).id, u"B-000");
    EXPECT_EQ(model.liveStations().back().id, u"C-039");
    EXPECT_EQ(chipLabels(), (QStringList{"All", "Your stations", "Radio A", "Radio B", "Radio C"}));
    EXPECT_EQ(model.selectedChip(), u"All");

    // Under All the own station comes first, and its channel is not listed again.
    EXPECT_EQ(model.rowCount(), 200);
    // The total stays at 200 because the own station replaces a channel: 1 own row and 199 others.
    EXPECT_EQ(visibleIds().count(QStringLiteral("A-005")), 1);
    EXPECT_EQ(model.data(model.index(0), MusicScreenModel::TitleRole).toString(), u"My favourite");
    EXPECT_TRUE(model.data(model.index(0), MusicScreenModel::RemovableRole).toBool());
    EXPECT_FALSE(model.data(model.index(1), MusicScreenModel::RemovableRole).toBool());
    // The stored English subtitle is shown in the UI language.
    EXPECT_EQ(model.body(), u"list");

    // A group chip lists that group's loaded channels only.
    model.selectChip(QStringLiteral("Radio B"));
    EXPECT_EQ(model.rowCount(), 80);
    EXPECT_EQ(model.selectedChip(), u"Radio B");
    EXPECT_FALSE(visibleIds().contains(QStringLiteral("A-005")));
    model.selectChip(QStringLiteral("Your stations"));
    EXPECT_EQ(visibleIds(), QStringList{"A-005"});

    // The search looks in titles, groups and addresses.
    model.selectChip(QStringLiteral("All"));
    // Spaces around the text and its case are ignored. The text matches the addresses of B-010 to
    // B-019, which makes 10 rows; B-001 does not contain "b-01".
    model.setSearchText(QStringLiteral("  RADIO.TEST/b-01 "));
    EXPECT_EQ(model.rowCount(), 10);
    model.setSearchText(QStringLiteral("favourite"));
    // Only the own title has this word. The source's channel with the same id is titled "Station
    // A-005".
    EXPECT_EQ(visibleIds(), QStringList{"A-005"});
    model.setSearchText(QString());
    EXPECT_EQ(model.rowCount(), 200);

    // Nothing changed: a fresh build does not load again.
    const int generation = model.builds();
    library.notifyListeners();
    // Gives a wrongly queued build the chance to run before the counter is compared.
    settle();
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.builds(), generation);
}

TEST_F(MusicScreenModelTest, TheAllChipSelectsEveryStationWhateverGroupWasChosen) {
    LibraryProvider &library = seeded({QStringLiteral("Radio X"), QStringLiteral("Music Y")}, 3);
    wire(library);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(chipLabels(), (QStringList{"All", "Your stations", "Music Y", "Radio X"}));
    model.selectChip(QStringLiteral("Radio X"));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.filter(), u"Radio X");
    // The chip whose label is the all text stores the all filter, not a group.
    model.selectChip(QStringLiteral("All"));
    EXPECT_EQ(model.filter(), MusicScreenModel::kAll);
    EXPECT_EQ(model.rowCount(), 6);
    model.selectChip(QStringLiteral("Your stations"));
    EXPECT_EQ(model.filter(), MusicScreenModel::kYours);
    // No own station was stored in this test, so the chip is offered but its list is empty.
    EXPECT_EQ(model.body(), u"empty");
}

TEST_F(MusicScreenModelTest, APlaylistsRadioGroupsComeFromItsLiveListsWithoutCategories) {
    LibraryProvider &library = seeded({QStringLiteral("Radio Hits"), QStringLiteral("Local TV")}, 4);
    // Drops the categories that seeded() stored, so the group names can come only from the
    // channels themselves.
    library.categories = makeSharedList<IptvCategory>();
    wire(library);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(chipLabels(), (QStringList{"All", "Your stations", "Radio Hits"}));
    EXPECT_EQ(model.rowCount(), 4);
    // Ids from Radio Hits start with "s-" and those from Local TV with "V-". Four rows, all with
    // "s-", show that the television group was left out of the load as well as the chips.
    EXPECT_EQ(countIn("s-"), 4);
}

TEST_F(MusicScreenModelTest, AFailingPageReadClearsTheLoadingFlagSoALaterChangeLoads) {
    LibraryProvider &library = seeded({QStringLiteral("Radio A")}, 5);
    int reads = 0;
    bool fail = true;
    // Set before wire(), so that the first load already goes through it. It counts the reads and,
    // once fail is off, passes the request on to the real database.
    model.readPage = [&](qint64 limit, LivePageRequest request) -> QCoro::Task<std::vector<MediaItem>> {
        ++reads;
        if (fail)
            throw std::runtime_error("database is locked");
        co_return co_await library.live().pageLiveChannels(limit, request);
    };
    wire(library);
    // Waiting for the flag alone could succeed before the load has started, so the read must have
    // been counted too.
    ASSERT_TRUE(runUntil([&] { return reads == 1 && !model.loading(); }));
    EXPECT_TRUE(model.liveStations().empty());
    EXPECT_EQ(model.body(), u"empty");
    // The same state is not read again by itself.
    library.notifyListeners();
    settle();
    EXPECT_EQ(reads, 1);

    fail = false;
    // The new revision makes the state differ from the one that failed, which is what allows
    // another read after the notification.
    ++library.liveDbRevision;
    library.notifyListeners();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(MusicScreenModelTest, StationsAreAddedByAddressAndFailuresShowInTheSnackBar) {
    LibraryProvider &library = screenLibrary();
    wire(library);
    ASSERT_TRUE(runUntil([&] { return model.body() == u"empty"; }));
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("*", "/gone.m3u", FakeResponse::withStatus(404));

    model.addStation();
    LibraryDialogModel *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = topDialog()) != nullptr; }));
    EXPECT_EQ(dialog->title(), u"Add radio stream");
    EXPECT_EQ(dialog->fields().at(0).toMap().value("label").toString(), u"Name");
    EXPECT_EQ(dialog->fields().at(1).toMap().value("hint").toString(), u"https://…/stream.mp3");
    ASSERT_TRUE(answerDialog(1, {QStringLiteral("Jazz FM"), QStringLiteral("http://radio.test/jazz.mp3")}));
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(model.data(model.index(0), MusicScreenModel::TitleRole).toString(), u"Jazz FM");
    EXPECT_TRUE(model.data(model.index(0), MusicScreenModel::RemovableRole).toBool());

    model.addStation();
    // The server answers this address with 404, so adding it has to end in a message instead of a
    // new row.
    ASSERT_TRUE(answerDialog(1, {QStringLiteral("Gone"), server.url(QStringLiteral("/gone.m3u"))}));
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    EXPECT_FALSE(messenger.text().isEmpty());

    // Removal asks first.
    model.remove(0);
    ASSERT_TRUE(answerDialog(1));
    // A single removal empties the list, which also shows that the failed "Gone" station was never
    // stored.
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 0; }));
    EXPECT_EQ(model.body(), u"empty");

    model.openSources();
    EXPECT_EQ(topPath(), u"/sources");
}

} // namespace
