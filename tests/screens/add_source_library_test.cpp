/*
 * Drives the add-and-edit source form against a library provider, with playlists served by a local
 * fake HTTP server, and checks both what the form reports and what the library then holds. A test
 * routes its answers, builds the library, opens a form over it and runs the form's save task to
 * its end. The channel sync can still be running when a save returns, so tests that need channels
 * poll for them. Closes are recorded in a vector, which tells a form that saved from one that
 * stayed open on an error.
 */
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "screens/sources/add_source_form_model.h"
#include "screens/sources/source_form_library.h"
#include "support/fake_http_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Two channels in one group, so the tests expect a channel count of 2 and a single live group
// holding both. The second entry has no tvg-id and must still be counted.
const QByteArray kPlaylist =
    "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\" group-title=\"News\",One\nhttp://a.example/1.ts\n"
    "#EXTINF:-1 group-title=\"News\",Two\nhttp://a.example/2.ts\n";

class AddSourceFormLibrary : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Fixed to English because the edit test compares errors with literal English sentences.
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The model keeps a pointer to `texts` and its closer captures the fixture, so a form must not
    // outlive the test body that made it.
    std::unique_ptr<AddSourceFormModel> form(LibraryProvider &lib,
                                             std::optional<IptvSource> editing = std::nullopt) {
        AddSourceFormModel::Config config;
        config.library = std::make_shared<LibrarySourceFormLibrary>(lib);
        config.editing = std::move(editing);
        auto model = std::make_unique<AddSourceFormModel>(std::move(config), &texts);
        model->setCloser([this](bool saved) { closes.push_back(saved); });
        return model;
    }
    // Lets the soft sync after the add run until the source has its channels.
    void waitForChannels(LibraryProvider &lib) {
        // The emptiness check has to come before front(), which is undefined on an empty list.
        // After 400 rounds the loop gives up without reporting anything, so callers check the
        // channel count themselves.
        for (int i = 0;
             i < 400 && (lib.sources().list()->empty() || lib.sources().list()->front().channelCount == 0);
             ++i)
            settle();
    }

    Texts texts;
    FakeHttpServer server;
    // Comparing this with {true} proves that the form closed as saved and that it closed exactly
    // once.
    std::vector<bool> closes;
};

} // namespace

TEST_F(AddSourceFormLibrary, AnM3uAddedThroughTheFormIsStoredAndSynced) {
    server.route("GET", "/list.m3u", FakeResponse::text(kPlaylist, 200, "audio/x-mpegurl"));
    LibraryProvider &lib = makeLibrary();
    lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));

    auto f = form(lib);
    f->chooseKind(AddSourceKind::m3u);
    // The padding is there to be trimmed: the stored name must come out as "Living room".
    f->setName(QStringLiteral("  Living room  "));
    f->setPlaylist(server.url("/list.m3u"));
    f->setEpgChoice(LiveEpgInput::off, std::nullopt);
    runTask(f->saveTask());
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_EQ(f->error(), std::nullopt);

    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource added = lib.sources().list()->front();
    EXPECT_EQ(added.name, QStringLiteral("Living room"));
    EXPECT_EQ(added.type, IptvSourceType::m3u);
    EXPECT_EQ(added.playlistUrl, server.url("/list.m3u"));
    EXPECT_FALSE(added.epgEnabled);
    // Loads the sources from the store instead of the provider's list, so an add that only changed
    // memory would fail here.
    const QList<IptvSource> saved = runTask(storeFor().loadSources());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().id, added.id);

    waitForChannels(lib);
    EXPECT_EQ(lib.sources().list()->front().channelCount, 2);
    EXPECT_TRUE(lib.sources().list()->front().lastSyncedAt.has_value());
}

// 50 MB of random bytes in the real case; the head is what the form reads.
QByteArray randomBytes(qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    // The fixed start value gives the same bytes on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the top byte is used because the low bits of
    // such a generator repeat quickly.
    quint32 state = 0x9E3779B9u;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = char(state >> 24);
    }
    return out;
}

TEST_F(AddSourceFormLibrary, BinaryDataIsRefusedAsAPlaylistAndASyncOfItKeepsTheChannels) {
    server.route("GET", "/noise.m3u",
                 FakeResponse::text(randomBytes(256 * 1024), 200, "application/octet-stream"));
    server.route("GET", "/list.m3u", FakeResponse::text(kPlaylist, 200, "audio/x-mpegurl"));
    LibraryProvider &lib = makeLibrary();
    lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));

    auto f = form(lib);
    f->chooseKind(AddSourceKind::m3u);
    f->setPlaylist(server.url("/noise.m3u"));
    f->setEpgChoice(LiveEpgInput::off, std::nullopt);
    runTask(f->saveTask());
    // A refused save leaves the form open, which is why the same form can be given a good address
    // and saved again below.
    EXPECT_TRUE(closes.empty());
    ASSERT_TRUE(f->error());
    EXPECT_TRUE(f->error()->contains(texts.table().playlistNotText())) << f->error()->toStdString();
    EXPECT_TRUE(lib.sources().list()->empty());

    // A playlist that is stored and synced, then turns into noise: the sync
    // fails with the reason and the channels stay.
    f->setPlaylist(server.url("/list.m3u"));
    runTask(f->saveTask());
    ASSERT_EQ(closes, std::vector<bool>{true});
    waitForChannels(lib);
    ASSERT_EQ(lib.sources().list()->front().channelCount, 2);
    const QString id = lib.sources().list()->front().id;
    // A channel count of 2 does not prove that the first sync has ended. Waiting for its activity
    // to stop keeps it from mixing with the manual sync started below.
    ASSERT_TRUE(runUntil([&] { return !lib.sources().status().isSourceSyncActivity(id); }));
    // The address stays the same and only its content changes. The noise now carries a playlist
    // content type, so the refusal has to come from the bytes.
    server.route("GET", "/list.m3u", FakeResponse::text(randomBytes(256 * 1024), 200, "audio/x-mpegurl"));
    SourceSyncOptions options;
    options.reason = QStringLiteral("manual");
    runTask(lib.sources().syncSource(id, options));
    EXPECT_EQ(lib.sources().list()->front().channelCount, 2);
    const auto failure = lib.sources().status().lastSourceSyncFailure(id);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, texts.table().playlistNotText());
    // Asks for the live groups as well, since the count on the source record alone would not show
    // that the channels can still be queried.
    const std::vector<LiveGroupCount> groups = runTask(lib.live().liveGroupCounts({id}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().count, 2);
}

TEST_F(AddSourceFormLibrary, EditingThroughTheFormKeepsIdentityAndChecksTheAddress) {
    server.route("GET", "/list.m3u", FakeResponse::text(kPlaylist, 200, "audio/x-mpegurl"));
    server.route("GET", "/moved.m3u", FakeResponse::text(kPlaylist, 200, "audio/x-mpegurl"));
    server.route(
        "GET", "/catalog.json",
        FakeResponse::json(
            R"({"name":"Films","version":1,"items":[{"id":"a","title":"A","url":"http://a/a.mp4"}]})"));
    LibraryProvider &lib = makeLibrary();
    // Added directly through the library, so `closes` is still empty when the edit begins.
    runTask(lib.sources().addM3uSource(QStringLiteral("Old"), server.url("/list.m3u")));
    const IptvSource before = lib.sources().list()->front();

    auto f = form(lib, before);
    f->setName(QString()); // a blank name keeps the stored one
    f->setPlaylist(server.url("/moved.m3u"));
    f->chooseColor(QStringLiteral("#1E88E5"));
    // The colour is expected in the library before the save task runs: choosing it takes effect by
    // itself, unlike the name and the address.
    settle();
    EXPECT_EQ(lib.sources().list()->front().color, QStringLiteral("#1E88E5"));
    runTask(f->saveTask());
    EXPECT_EQ(closes, std::vector<bool>{true});
    const IptvSource after = lib.sources().list()->front();
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.name, QStringLiteral("Old"));
    EXPECT_EQ(after.playlistUrl, server.url("/moved.m3u"));
    EXPECT_EQ(after.color, QStringLiteral("#1E88E5"));
    EXPECT_EQ(runTask(storeFor().loadSources()).first().playlistUrl, server.url("/moved.m3u"));

    // A catalogue behind the address: the mismatch is shown and the source is left as it was.
    auto g = form(lib, after);
    g->setPlaylist(server.url("/catalog.json"));
    runTask(g->saveTask());
    EXPECT_EQ(g->error(), QStringLiteral("This URL looks like a JSON catalog, not an M3U playlist."));
    EXPECT_EQ(g->mismatchSwitchLabel(), QString()); // no kind switch while editing
    EXPECT_EQ(lib.sources().list()->front().playlistUrl, server.url("/moved.m3u"));

    // Blank address: the library's message.
    g->setPlaylist(QStringLiteral("   "));
    runTask(g->saveTask());
    EXPECT_EQ(g->error(), QStringLiteral("Enter a playlist URL or local file"));
}
