/*
 * Drives the export and import of a library's source list through real round trips: a library is
 * filled, its sources are exported to a document, the document is encoded and decoded as text, and
 * a library takes it in. The checks then look at each place an import can touch, namely the list
 * in memory, the saved list, the stored passwords, the live database and the syncs it starts.
 * Syncs never reach a network here, because a hook on the library records them instead. The last
 * test leaves transfer behind and covers the rebuild that syncs sources with empty shelves, paced
 * by the fixture's clock.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "models/iptv_category.h"
#include "services/database/live_channel_db.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Adds the pieces shared by these tests to the library fixture. The store and the secure storage
// belong to the fixture, not to one library, so what one library saved is still there for the next
// one unless a test removes it.
class LibrarySourcesTransfer : public LibraryFixture {
protected:
    // Builds a library whose sources are in memory and in the store alike. Saving also puts the
    // passwords into secure storage, which later checks read back. The hook goes in last and
    // replaces real syncing with an entry in syncs.
    LibraryProvider &library(std::vector<IptvSource> list) {
        LibraryProvider &lib = makeLibrary();
        lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        lib.sources().setList(makeSharedList(std::move(list)));
        runTask(storeFor().saveSources(QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
        // The hook captures this, so the library must not start a sync after the fixture is gone.
        // An entry joins id and reason, for example "a:import", so one comparison covers which
        // source was synced, why and in what order.
        lib.sources().syncSourceHook = [this](QString id, SourceSyncOptions options) -> QCoro::Task<> {
            syncs.append(id + u':' + options.reason);
            co_return;
        };
        return lib;
    }
    static IptvSource withPassword(const QString &id, const QString &password) {
        IptvSource s = source(id);
        s.password = password;
        return s;
    }
    // Keeps the list order, because the tests also check where an import puts new sources.
    static QStringList idsOf(const SharedList<IptvSource> &list) {
        QStringList out;
        for (const IptvSource &s : *list)
            out << s.id;
        return out;
    }
    // Reads secure storage directly, past the library, so a password that lives on only in memory
    // does not count as stored.
    std::optional<QString> storedPassword(const QString &id) {
        return runTask(secure.read(storeFor().sourcePasswordKey(id)));
    }
    // The document as it travels: encoded text, decoded again.
    static SourcesExportDocument travelled(const SourcesExportDocument &doc) {
        // A failed decode is reported and then yields an empty document, so the test goes on to
        // fail at its own checks instead of reading an empty optional.
        const std::optional<SourcesExportDocument> back = SourcesExportDocument::tryDecode(doc.encode());
        EXPECT_TRUE(back.has_value());
        return back.value_or(SourcesExportDocument{});
    }

    // Grows over a whole test, across libraries too. Clear it before the step whose syncs are to
    // be compared.
    QStringList syncs;
};

} // namespace

TEST_F(LibrarySourcesTransfer, AnExportRoundTripsInEachSecretsMode) {
    // Only plaintext and encrypted carry the password across; encrypted needs the same passphrase
    // on both sides, and omitted delivers the source without its secret.
    const struct {
        SourcesSecretsMode mode;
        std::optional<QString> passphrase;
        bool secretArrives;
    } cases[] = {
        {SourcesSecretsMode::encrypted, QStringLiteral("correct horse"), true},
        {SourcesSecretsMode::omitted, std::nullopt, false},
        {SourcesSecretsMode::plaintext, std::nullopt, true},
    };
    for (const auto &c : cases) {
        // Each pass starts without libraries or recorded syncs, so the exact comparisons at its
        // end see this pass alone.
        libraries.clear();
        syncs.clear();
        LibraryProvider &from = library({withPassword(QStringLiteral("a"), QStringLiteral("pw-a")), source(QStringLiteral("b"))});
        // Source b is in the library but not in the selection, so a document of size 1 proves the
        // filter works.
        const SourcesExportDocument doc = travelled(runTask(
            from.sources().buildSourcesExport(QSet<QString>{QStringLiteral("a")}, c.passphrase, c.mode)));
        ASSERT_EQ(doc.sources.size(), 1);
        // Looks at the encoded text itself: the password may be readable there in plaintext mode
        // and in neither of the others.
        EXPECT_EQ(doc.encode().contains(QStringLiteral("pw-a")), c.mode == SourcesSecretsMode::plaintext);

        libraries.clear();
        // The exporting library left this password in the shared secure storage. Without the
        // removal the omitted case would find "pw-a" there and seem to have transferred it.
        runTask(secure.remove(storeFor().sourcePasswordKey(QStringLiteral("a"))));
        LibraryProvider &to = library({source(QStringLiteral("other"))});
        // The result is the size of the list after the import, not the number of sources brought
        // in: one arrives, joins "other", and 2 comes back.
        EXPECT_EQ(runTask(to.sources().importSourcesDocument(doc, c.passphrase, SourcesImportMode::merge)), 2);
        // Existing sources keep their place and new ones go to the end.
        EXPECT_EQ(idsOf(to.sources().list()), (QStringList{"other", "a"}));
        EXPECT_EQ(to.sources().sourceById(QStringLiteral("a"))->password.has_value(), c.secretArrives);
        EXPECT_EQ(storedPassword(QStringLiteral("a")).has_value(), c.secretArrives);
        // Every imported source got a colour.
        EXPECT_TRUE(to.sources().sourceById(QStringLiteral("a"))->color.has_value());
        // The source that was already there is not synced again.
        EXPECT_EQ(syncs, QStringList{QStringLiteral("a:import")});
    }
    // An empty selection exports nothing; none exports all.
    LibraryProvider &lib = library({source(QStringLiteral("x")), source(QStringLiteral("y"))});
    EXPECT_TRUE(runTask(lib.sources().buildSourcesExport(QSet<QString>{}, std::nullopt, SourcesSecretsMode::omitted))
                    .sources.isEmpty());
    EXPECT_EQ(runTask(lib.sources().buildSourcesExport(std::nullopt, std::nullopt, SourcesSecretsMode::omitted))
                  .sources.size(),
              2);
}

TEST_F(LibrarySourcesTransfer, AMissingOrWrongPassphraseChangesNothing) {
    LibraryProvider &from = library({withPassword(QStringLiteral("a"), QStringLiteral("pw-a"))});
    // No selection here, so the whole list is exported under the passphrase "right".
    const SourcesExportDocument doc = travelled(runTask(from.sources().buildSourcesExport(
        std::nullopt, QStringLiteral("right"), SourcesSecretsMode::encrypted)));
    // An empty passphrase is refused at export already, so no document can be encrypted with an
    // empty key phrase.
    EXPECT_THROW(runTask(from.sources().buildSourcesExport(std::nullopt, QStringLiteral(""),
                                                          SourcesSecretsMode::encrypted)),
                 UserFacingError);

    libraries.clear();
    // Clears what the exporter stored, so that finding no password at the end says something about
    // the failed imports.
    runTask(secure.remove(storeFor().sourcePasswordKey(QStringLiteral("a"))));
    LibraryProvider &to = library({source(QStringLiteral("keep"))});
    // Missing, empty and wrong are three separate ways to fail, and with two modes each that makes
    // six attempts on the same library.
    for (const std::optional<QString> &passphrase :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("")),
          std::optional<QString>(QStringLiteral("wrong"))}) {
        // Replace is the riskier mode: if the list were swapped before the secrets were decrypted,
        // "keep" would be lost on a mistyped passphrase. Any standard exception will do, since the
        // point is that nothing changes.
        for (SourcesImportMode mode : {SourcesImportMode::merge, SourcesImportMode::replace})
            EXPECT_THROW(runTask(to.sources().importSourcesDocument(doc, passphrase, mode)), std::exception);
        EXPECT_EQ(idsOf(to.sources().list()), QStringList{QStringLiteral("keep")});
    }
    // The memory check in the loop is not enough; a failed import must leave the saved list, the
    // secrets and the syncs untouched as well.
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);
    EXPECT_FALSE(storedPassword(QStringLiteral("a")).has_value());
    EXPECT_TRUE(syncs.isEmpty());
}

// Replace drops the sources the document lacks: their secrets, live rows,
// items and categories go, as after a profile sync. Merge keeps them.
TEST_F(LibrarySourcesTransfer, ReplaceDropsTheOtherSourcesWithWhatTheyBroughtAndMergeKeepsThem) {
    LibraryProvider &lib = library({withPassword(QStringLiteral("a"), QStringLiteral("pw-a")),
                                    withPassword(QStringLiteral("b"), QStringLiteral("pw-b"))});
    // Makes sure there is a password to lose. Otherwise the later check that it is gone would pass
    // for the wrong reason.
    ASSERT_TRUE(storedPassword(QStringLiteral("b")).has_value());
    const SourcesExportDocument onlyA = travelled(runTask(lib.sources().buildSourcesExport(
        QSet<QString>{QStringLiteral("a")}, std::nullopt, SourcesSecretsMode::plaintext)));

    // Source a matches itself and b stays, so the list still has 2 entries.
    EXPECT_EQ(runTask(lib.sources().importSourcesDocument(onlyA, std::nullopt, SourcesImportMode::merge)), 2);
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "b"}));
    EXPECT_TRUE(storedPassword(QStringLiteral("b")).has_value());

    // From here on both sources get data of each sort, so the test notices a prune that removes
    // too little as well as one that removes too much.
    std::vector<MediaItem> rows{item("live-b1", QStringLiteral("b"), MediaKind::live),
                                item("live-b2", QStringLiteral("b"), MediaKind::live)};
    ASSERT_TRUE(runTask(lib.liveDb().replaceSourceLive(rows, {}, {}, QStringLiteral("b"))));
    ASSERT_TRUE(runTask(lib.liveDb().replaceSourceLive({item("live-a1", QStringLiteral("a"), MediaKind::live)}, {}, {},
                                                       QStringLiteral("a"))));
    lib.liveDbActive = true;
    lib.liveSourceIds = {QStringLiteral("a"), QStringLiteral("b")};
    lib.catalog = makeSharedList(std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    lib.categories = makeSharedList(std::vector<IptvCategory>{
        IptvCategory{QStringLiteral("cb"), QStringLiteral("B"), IptvCategoryKind::live, std::nullopt, QStringLiteral("b"), false},
        IptvCategory{QStringLiteral("ca"), QStringLiteral("A"), IptvCategoryKind::live, std::nullopt, QStringLiteral("a"), false}});
    // These lists hold channel ids without a source. The catalogue below the library holds only a1
    // and b1, so the rows in the live database are what ties live-b1 and live-b2 to source b.
    lib.favoriteChannelIds = {QStringLiteral("live-b1"), QStringLiteral("live-a1")};
    lib.recentChannelIds = {QStringLiteral("live-b2")};
    // Taken before the import so the change can be measured as one step, whatever number the
    // counter starts from.
    const int liveRevision = lib.liveDbRevision;
    // Drops the entry left by the merge, which would otherwise show up next to the one from the
    // replace.
    syncs.clear();

    EXPECT_EQ(runTask(lib.sources().importSourcesDocument(onlyA, std::nullopt, SourcesImportMode::replace)), 1);
    EXPECT_EQ(idsOf(lib.sources().list()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);
    EXPECT_FALSE(storedPassword(QStringLiteral("b")).has_value());
    // The password of the source that stays must survive the clean-up of the others.
    EXPECT_EQ(storedPassword(QStringLiteral("a")), std::optional<QString>(QStringLiteral("pw-a")));
    EXPECT_EQ(runTask(lib.liveDb().listSourceIds()), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(lib.liveSourceIds, QSet<QString>{QStringLiteral("a")});
    // Dropping live rows raises the revision once for the whole import, not once per table or
    // list.
    EXPECT_EQ(lib.liveDbRevision, liveRevision + 1);
    ASSERT_EQ(lib.catalog->size(), 1u);
    EXPECT_EQ(lib.catalog->front().id, u"a1");
    ASSERT_EQ(lib.categories->size(), 1u);
    EXPECT_EQ(lib.categories->front().id, u"ca");
    EXPECT_EQ(lib.favoriteChannelIds, QStringList{QStringLiteral("live-a1")});
    EXPECT_TRUE(lib.recentChannelIds.isEmpty());
    EXPECT_EQ(linesContaining(QStringLiteral("pruned dropped sources n=1 ids=b")), 1);
    EXPECT_EQ(syncs, QStringList{QStringLiteral("a:import")});
}

TEST_F(LibrarySourcesTransfer, ADedupeMatchKeepsTheIdAndSoftSyncsItWhenEnabled) {
    IptvSource stored = source(QStringLiteral("mine"));
    stored.playlistUrl = QStringLiteral("http://example.invalid/shared.m3u");
    IptvSource off = source(QStringLiteral("off"), false);
    LibraryProvider &lib = library({stored, off});

    // Same playlist address as the stored source but another id and name, so the match has to come
    // from the address.
    IptvSource incoming = source(QStringLiteral("theirs"));
    incoming.playlistUrl = QStringLiteral("http://example.invalid/shared.m3u");
    incoming.name = QStringLiteral("Renamed");
    // This one has the same id as its stored twin and is disabled on both sides.
    IptvSource incomingOff = off;
    SourcesExportDocument doc;
    doc.sources = {incoming, incomingOff};
    // The document is built by hand and holds no encrypted secrets, so it imports without a
    // passphrase. Both entries match stored sources, and the total stays at 2.
    EXPECT_EQ(runTask(lib.sources().importSourcesDocument(travelled(doc), std::nullopt, SourcesImportMode::merge)), 2);
    // The local id wins, and "theirs" does not appear. Items point to their source by id, so
    // taking over the foreign id would orphan them. The name, in contrast, comes from the
    // document.
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"mine", "off"}));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("mine"))->name, u"Renamed");
    // The disabled match is not synced.
    EXPECT_EQ(syncs, QStringList{QStringLiteral("mine:import")});
    EXPECT_EQ(linesContaining(QStringLiteral("import mode=merge incoming=2 total=2")), 1);
}

TEST_F(LibrarySourcesTransfer, ARebuildSyncsEmptyShelvesByKindThenNameOnePauseApart) {
    // The LL suffix matters: 400 days are 34,560,000,000 ms, which does not fit into a 32-bit int.
    clock.advanceMs(400LL * 24 * 3'600'000);
    const DateTime now = DateTime::nowUtc(clock);
    auto typed = [](const char *id, const char *name, IptvSourceType type) {
        IptvSource s = source(QString::fromLatin1(id));
        s.name = QString::fromLatin1(name);
        s.type = type;
        return s;
    };
    IptvSource recent = typed("recent", "recent", IptvSourceType::m3u);
    // 23 hours against 25 hours: both sources have empty shelves, yet just the older one becomes a
    // target, so a recent sync keeps a source out of the rebuild.
    recent.lastSyncedAt = now.addMs(-23LL * 3'600'000);
    IptvSource older = typed("older", "older", IptvSourceType::m3u);
    older.lastSyncedAt = now.addMs(-25LL * 3'600'000);
    IptvSource filled = typed("filled", "filled", IptvSourceType::m3u);
    // The list order differs from the expected order on purpose. Three entries must drop out: the
    // recent one, the one with an item in the catalogue, and the demo source.
    LibraryProvider &lib = library({typed("stalker", "Beta", IptvSourceType::stalker),
                                    typed("m3u", "alpha", IptvSourceType::m3u),
                                    typed("guide", "Guide", IptvSourceType::xmltv),
                                    typed("plex", "zeta", IptvSourceType::plex), recent, older, filled,
                                    typed("demo-open-movies", "Demo", IptvSourceType::custom)});
    lib.catalog = makeSharedList(std::vector<MediaItem>{item("f1", QStringLiteral("filled"))});
    std::vector<std::pair<QString, std::int64_t>> calls;
    // Replaces the hook set by library() to note the time of each call. It refers to locals of
    // this test, so the detached rebuild has to finish before the test returns.
    lib.sources().syncSourceHook = [&](QString id, SourceSyncOptions options) -> QCoro::Task<> {
        EXPECT_EQ(options.reason, u"rebuild-catalog");
        // Stalker is the one kind here that is synced without a VOD refresh.
        EXPECT_EQ(options.refreshVod, id != u"stalker") << id.toStdString();
        calls.emplace_back(id, clock.nowMs());
        co_return;
    };
    QStringList order;
    for (const IptvSource &s : lib.sources().rebuildTargets())
        order << s.id;
    // M3U and Stalker share one rank, so names decide among them: alpha, beta, older. By raw
    // character codes "Beta" would come before "alpha". Plex leads despite the name "zeta", and
    // the XMLTV guide comes last although "guide" sorts before "older".
    EXPECT_EQ(order, (QStringList{"plex", "m3u", "stalker", "older", "guide"})); // kind, then name in lower case

    // Started detached because the rebuild pauses between sources and the test itself has to move
    // the clock meanwhile.
    detach(lib.sources().rebuildCatalogFromSources(), QStringLiteral("test"));
    // Stops at the fifth call and gives up after 40 steps of 250 ms, that is 10 seconds, so a
    // stuck rebuild fails the test instead of hanging it.
    for (int i = 0; i < 40 && calls.size() < 5; ++i)
        advance(250);
    // Must stop the test on a mismatch, since the loop below starts at index 1 and compares
    // neighbours.
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].second - calls[i - 1].second, LibrarySources::kRebuildPauseMs);
    EXPECT_EQ(linesContaining(QStringLiteral("rebuildCatalog start reason=profile-sync n=5 kinds=plex,m3u,stalker,m3u,xmltv")),
              1);
    // Leaves time for whatever follows the last sync, so that the closing log line has been
    // written.
    advance(2'000);
    EXPECT_EQ(linesContaining(QStringLiteral("rebuildCatalog done reason=profile-sync n=5")), 1);

    // Warm shelves: the skip line with the number of enabled sources.
    libraries.clear();
    // Two sources but only one enabled. The disabled one has no items, yet it neither triggers a
    // rebuild nor counts in the log line.
    LibraryProvider &warm = library({source(QStringLiteral("a")), source(QStringLiteral("b"), false)});
    warm.catalog = makeSharedList(std::vector<MediaItem>{item("a1", QStringLiteral("a"))});
    runTask(warm.sources().rebuildCatalogFromSources());
    EXPECT_EQ(linesContaining(QStringLiteral("rebuildCatalog skip reason=profile-sync (shelves warm) sources=1")), 1);
}
