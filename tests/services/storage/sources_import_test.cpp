/*
 * Checks how an imported list of sources is combined with the saved one, and that the preview's
 * counts agree with the combined result. The helpers derive a source's name and password from its
 * id, so after a merge the id shows which entry survived while the name and password show whose
 * fields were taken. The first tests pin down matching by id and by endpoint, the order of the
 * result and which fields carry over. The last one runs the preview over a table of cases and ties
 * its counts to list lengths.
 */
#include "services/storage/sources_import.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The helpers build sources with kNew; kOld is set by hand on an existing entry, so finding it in
// a merged result shows that the existing value was kept.
const DateTime kOld = DateTime::fromMsSinceEpoch(1'600'000'000'000);
const DateTime kNew = DateTime::fromMsSinceEpoch(1'700'000'000'000);

// The id "x" gives the name "X" and the password "pw-x", which is how a test can tell that fields
// came from an entry whose id was dropped.
IptvSource xtream(const QString &id, const QString &server, const QString &user = QStringLiteral("ann")) {
    IptvSource s(id, id.toUpper(), IptvSourceType::xtream, kNew);
    s.serverUrl = server;
    s.username = user;
    s.password = QStringLiteral("pw-") + id;
    return s;
}

// No server address is set, and the name and type are the same for all of these, so the id is the
// one thing that tells two of them apart.
IptvSource noEndpoint(const QString &id) {
    return IptvSource(id, QStringLiteral("Files"), IptvSourceType::m3u, kNew);
}

QStringList ids(const QList<IptvSource> &list) {
    QStringList out;
    for (const IptvSource &s : list)
        out.append(s.id);
    return out;
}

} // namespace

TEST(SourcesImportTest, ReplaceTakesIncomingList) {
    const QList<IptvSource> existing = {xtream(QStringLiteral("a"), QStringLiteral("http://one"))};
    // An empty import empties the list in replace mode, while the same empty import in merge mode,
    // at the end of this test, leaves "a" in place.
    EXPECT_TRUE(mergeImportedSources(existing, {}, SourcesImportMode::replace).isEmpty());
    const QList<IptvSource> incoming = {xtream(QStringLiteral("b"), QStringLiteral("http://two")),
                                        xtream(QStringLiteral("a"), QStringLiteral("http://one"))};
    // The order is the incoming one: "b" comes first although "a" was there before.
    EXPECT_EQ(ids(mergeImportedSources(existing, incoming, SourcesImportMode::replace)),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(ids(mergeImportedSources(existing, {}, SourcesImportMode::merge)),
              QStringList{QStringLiteral("a")});
}

TEST(SourcesImportTest, MergeByIdKeepsIdentityCountsAndSyncTimes) {
    IptvSource old = xtream(QStringLiteral("a"), QStringLiteral("http://one"));
    old.createdAt = kOld;
    old.channelCount = 120;
    old.vodCount = 40;
    old.lastSyncedAt = kOld;
    IptvSource in = xtream(QStringLiteral("a"), QStringLiteral("http://one"), QStringLiteral("bob"));
    in.password = QStringLiteral("new-secret");
    // The incoming entry has a vodCount of its own but no channelCount or lastSyncedAt. So 7
    // replaces 40, while 120 and the old sync time are carried over from the existing entry.
    in.vodCount = 7;
    const QList<IptvSource> out = mergeImportedSources({old}, {in}, SourcesImportMode::merge);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].createdAt, kOld);
    EXPECT_EQ(out[0].channelCount, 120);
    EXPECT_EQ(out[0].vodCount, 7);
    EXPECT_EQ(out[0].lastSyncedAt, kOld);
    EXPECT_EQ(out[0].username, QStringLiteral("bob"));
    EXPECT_EQ(out[0].password, QStringLiteral("new-secret"));
}

TEST(SourcesImportTest, MergeByDedupeKeyTakesExistingPlaceAndId) {
    const QList<IptvSource> existing = {xtream(QStringLiteral("a"), QStringLiteral("http://one")),
                                        xtream(QStringLiteral("b"), QStringLiteral("http://two"))};
    // Same endpoint and user as "a" under another spelling of the address.
    const QList<IptvSource> incoming = {xtream(QStringLiteral("x"), QStringLiteral("HTTP://ONE:80/")),
                                        xtream(QStringLiteral("n"), QStringLiteral("http://three"))};
    const QList<IptvSource> out = mergeImportedSources(existing, incoming, SourcesImportMode::merge);
    // "x" matches "a" by endpoint and user, so it takes over that position and id but brings its
    // own name and password. "n" matches nothing and is appended at the end.
    EXPECT_EQ(ids(out), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("n")}));
    EXPECT_EQ(out[0].name, QStringLiteral("X"));
    EXPECT_EQ(out[0].password, QStringLiteral("pw-x"));
}

TEST(SourcesImportTest, DuplicatesAmongIncomingAndSourcesWithoutEndpoint) {
    // Nothing exists beforehand, so "q" can only match "p" from the same import. The merge has to
    // compare each incoming entry with those it has already added, and the trailing slash must not
    // count as a difference.
    const QList<IptvSource> twice = {xtream(QStringLiteral("p"), QStringLiteral("http://four")),
                                     xtream(QStringLiteral("q"), QStringLiteral("http://four/"))};
    const QList<IptvSource> out = mergeImportedSources({}, twice, SourcesImportMode::merge);
    ASSERT_EQ(ids(out), QStringList{QStringLiteral("p")});
    EXPECT_EQ(out[0].name, QStringLiteral("Q"));

    // "f1" matches by id and "f2" is new. If two missing endpoints counted as equal, "f2" would be
    // merged into "f1" and the list would hold one entry.
    const QList<IptvSource> files = mergeImportedSources(
        {noEndpoint(QStringLiteral("f1"))},
        {noEndpoint(QStringLiteral("f2")), noEndpoint(QStringLiteral("f1"))}, SourcesImportMode::merge);
    EXPECT_EQ(ids(files), (QStringList{QStringLiteral("f1"), QStringLiteral("f2")}));
}

TEST(SourcesImportTest, PreviewCountsAsTheMergeMatches) {
    const IptvSource a = xtream(QStringLiteral("a"), QStringLiteral("http://one"));
    const IptvSource b = xtream(QStringLiteral("b"), QStringLiteral("http://two"));
    const IptvSource c = xtream(QStringLiteral("c"), QStringLiteral("http://three"));
    // aByKey has the endpoint of "a" but another id, and c2 stands in the same relation to c. The
    // cases use them to reach matches that the ids alone would miss.
    const IptvSource aByKey = xtream(QStringLiteral("other-a"), QStringLiteral("http://one/"));
    const IptvSource c2 = xtream(QStringLiteral("c2"), QStringLiteral("http://three"));
    using M = SourcesImportMode;
    // The numbers after the mode are entries added, updated, dropped and left alone. For a, b with
    // b, c incoming, c is added and b updated; replace then drops a (1, 1, 1, 0), while merge
    // leaves it alone (1, 1, 0, 1).
    const struct {
        const char *what;
        QList<IptvSource> existing, incoming;
        M mode;
        SourcesImportPreview expected;
    } cases[] = {
        {"ids a b / b c, replace", {a, b}, {b, c}, M::replace, {M::replace, 1, 1, 1, 0}},
        {"ids a b / b c, merge", {a, b}, {b, c}, M::merge, {M::merge, 1, 1, 0, 1}},
        {"match by key, merge", {a, b}, {aByKey}, M::merge, {M::merge, 0, 1, 0, 1}},
        {"match by key, replace", {a, b}, {aByKey}, M::replace, {M::replace, 0, 1, 1, 0}},
        {"two new with one key, merge", {a}, {c, c2}, M::merge, {M::merge, 1, 0, 0, 1}},
        {"two new with one key, replace", {a}, {c, c2}, M::replace, {M::replace, 2, 0, 1, 0}},
        {"nothing incoming, merge", {a, b}, {}, M::merge, {M::merge, 0, 0, 0, 2}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(previewSourcesImport(c.existing, c.incoming, c.mode), c.expected) << c.what;
        // A merge grows the list by the added entries alone: with c and c2 sharing a key, 1
        // existing plus 1 added gives 2. Replace does not fold such a pair, so both count as added
        // and the sum equals the incoming size, 2 + 0.
        if (c.mode == M::merge) {
            const int length = int(mergeImportedSources(c.existing, c.incoming, c.mode).size());
            EXPECT_EQ(length, int(c.existing.size()) + c.expected.added) << c.what;
        } else {
            EXPECT_EQ(int(c.incoming.size()), c.expected.added + c.expected.updated) << c.what;
        }
    }
}
