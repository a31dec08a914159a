/*
 * Checks the helpers that choose, order and clean live TV categories and that turn a typed number
 * or a step into a channel. Most tests hold a table of inputs and expected results, run each row
 * through one helper and compare ids, so a failure shows a wrong order as well as a wrong member.
 * The category lists reuse names across entries on purpose, because which duplicate wins differs
 * between helpers. The paging test drives coroutines to their end and counts the calls made; the
 * stamp test compares hashes for equality and difference.
 */
#include "services/iptv/live_category_helpers.h"

#include "services/iptv/iptv_locale_hints.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The initialiser is positional, so it must follow the member order of IptvCategory. The null
// entry and the false flag are the same for every category made here; tests vary id, name, source
// and kind.
IptvCategory cat(const char *id, const char *name, const char *source,
                 IptvCategoryKind kind = IptvCategoryKind::live) {
    return IptvCategory{QString::fromLatin1(id), QString::fromLatin1(name), kind, std::nullopt,
                        QString::fromLatin1(source), false};
}

// Keeps the list order, so comparing two results checks the sequence and the length together.
QStringList ids(const QList<IptvCategory> &categories) {
    QStringList out;
    for (const IptvCategory &c : categories)
        out.append(c.id);
    return out;
}

TEST(LiveCategoriesToWarm, RankedNamesFirstThenListOrderAtMostThree) {
    // "Sport" occurs twice, as 2 and 6, to show which one a ranked name picks. 3 is the one film
    // category and so is absent from every expected list, and 4 is the one entry of source b.
    const QList<IptvCategory> all{cat("1", "News", "a"),  cat("2", "Sport", "a"),
                                  cat("3", "Films", "a", IptvCategoryKind::vod),
                                  cat("4", "Kids", "b"),  cat("5", "Music", "a"),
                                  cat("6", "Sport", "a"), cat("7", "Docs", "a")};
    // Ranked names are placed first and the free places are filled from the list. With Sport and
    // Music ranked, 6 and 5 come first and 1 takes the third place. With Kids ranked but the
    // sources limited to a, category 4 drops out, so the result is plain list order without it: 1,
    // 2, 5.
    struct Case {
        QStringList ranked;
        // Null means no source filter at all, which is why the first case still returns 4 from
        // source b.
        std::optional<QSet<QString>> sources;
        QStringList expected;
    } cases[] = {
        // No ranking: list order, live only.
        {{}, std::nullopt, {"1", "2", "4"}},
        // A later category of the same name stands for the name.
        {{"Sport", "Music"}, std::nullopt, {"6", "5", "1"}},
        // Unknown names are skipped; a name never takes one twice.
        {{"Nope", "Docs", "Docs"}, QSet<QString>{"a"}, {"7", "1", "2"}},
        // Only the given sources; blank ids alone allow every source.
        {{"Kids"}, QSet<QString>{"a"}, {"1", "2", "5"}},
        {{"Kids"}, QSet<QString>{""}, {"4", "1", "2"}},
        {{}, QSet<QString>{"c"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(liveCategoriesToWarm(all, c.ranked, c.sources)), c.expected) << c.ranked.join(',').toStdString();
}

TEST(CleanIptvDisplayName, StripsFramesRunsAndBracketsButNeverEmptiesTheName) {
    // Runs of two or more frame characters go, but a single one stays, so "==ab=" becomes "ab=".
    // At most three bracket layers are peeled: "{[(Docs)]}" gives "Docs", while four layers around
    // Deep leave "(Deep)". Where cleaning would leave nothing, as with "---" or "[ ]", the input
    // comes back as it was.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"== Sports ==", "Sports"},
        {"#####News#####", "News"},
        {"[UK]", "UK"},
        {"()", "()"},
        {"---", "---"},
        {"  ** ## Movies ## **  ", "Movies"},
        {"--- FR | Cinema", "FR | Cinema"},
        {"Kids ~~~", "Kids"},
        {"{[(Docs)]}", "Docs"},
        {"((((Deep))))", "(Deep)"},
        {"[ ]", "[ ]"},
        {"Music   &\tRadio", "Music & Radio"},
        {"Plain", "Plain"},
        {"==ab=", "ab="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanIptvDisplayName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // A name of blanks alone is returned with its blanks, although blanks around real text are
    // trimmed.
    EXPECT_EQ(cleanIptvDisplayName(QStringLiteral("   ")), u"   ");
    // Qt treats a null and an empty string as equal, so this accepts either one as the result.
    EXPECT_EQ(cleanIptvDisplayName(QString()), QString());
}

// The id doubles as title and as the end of the address, so a result can be recognised by its id
// alone.
MediaItem zapChannel(const char *id, std::optional<QString> channelId, std::optional<QString> streamId) {
    MediaItem m(QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("http://h/") + QLatin1String(id),
                MediaKind::live, MediaOrigin::iptvM3u);
    m.channelId = std::move(channelId);
    m.streamId = std::move(streamId);
    return m;
}

TEST(ResolveLiveZapNumber, MatchesIdsAsTextOrIntegerElseThePosition) {
    // No id in this list equals a small number, so small numbers can be resolved by position
    // alone.
    const QList<MediaItem> plain{zapChannel("a", std::nullopt, QStringLiteral("101")),
                                 zapChannel("b", QStringLiteral("tv.b"), QStringLiteral("102")),
                                 zapChannel("c", std::nullopt, std::nullopt)};
    // Ids and positions conflict here. Number 2 is the position of b, but c carries channel id "2"
    // and wins. "05" and "007" match 5 and 7 because they are compared as integers too. Number 3
    // matches no id, "abc" being no number, so the third entry is taken.
    const QList<MediaItem> numbered{zapChannel("a", QStringLiteral("x"), QStringLiteral("1")),
                                    zapChannel("b", QStringLiteral("tv.b"), QStringLiteral("05")),
                                    zapChannel("c", QStringLiteral("2"), QStringLiteral("abc")),
                                    zapChannel("d", QStringLiteral("007"), std::nullopt)};
    // The table below holds references to these lists, so they are declared before it and outlive
    // it.
    const QList<MediaItem> none;
    struct Case {
        const char *what;
        const QList<MediaItem> &channels;
        int n;
        std::optional<QString> expected;
    } cases[] = {
        {"beyond a list without that id", plain, 5, std::nullopt},
        {"position counted from 1", plain, 2, QStringLiteral("b")},
        {"stream id as text", plain, 102, QStringLiteral("b")},
        {"zero", plain, 0, std::nullopt},
        {"negative", plain, -3, std::nullopt},
        {"stream id with a leading zero", numbered, 5, QStringLiteral("b")},
        {"channel id before the position", numbered, 2, QStringLiteral("c")},
        {"channel id with leading zeros", numbered, 7, QStringLiteral("d")},
        {"first match in list order", numbered, 1, QStringLiteral("a")},
        {"position when nothing matches", numbered, 3, QStringLiteral("c")},
        {"empty list", none, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = resolveLiveZapNumber(c.channels, c.n);
        // Reduces the result to an optional id, so "no channel" and "wrong channel" are both
        // caught by one comparison.
        EXPECT_EQ(got ? std::optional<QString>(got->id) : std::nullopt, c.expected) << c.what;
    }
}

TEST(LiveZapRelativeIndexSkipping, WrapsPastEitherEnd) {
    // The target is current plus step, wrapped into the length: 7 + 1 = 8 gives 3 in a list of 5,
    // and 0 - 12 gives 3. A current index of -1 counts as 0, so one step forward gives 1 and one
    // back gives 4. A list of one returns its own index, while a step of 0 or a length of 0 or
    // less gives no index.
    struct Case {
        int current, step, length;
        std::optional<int> expected;
    } cases[] = {
        {4, 1, 5, 0},   {0, -1, 5, 4},  {-1, 1, 5, 1},  {-1, -1, 5, 4}, {2, 1, 5, 3},
        {7, 1, 5, 3},   {0, 12, 5, 2},  {0, -12, 5, 3}, {0, 1, 1, 0},   {1, 0, 5, std::nullopt},
        {0, 1, 0, std::nullopt}, {0, 1, -2, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(liveZapRelativeIndexSkipping(c.current, c.step, c.length, [](int) { return false; }), c.expected)
            << c.current << ' ' << c.step << ' ' << c.length;
}

TEST(LiveZapRelativeIndexSkipping, StepsOnPastSkippedIndexesAndGivesNoneWhenAllAre) {
    const auto odd = [](int i) { return i % 2 == 1; };
    // Index 1 is odd and skipped, so the search goes on in the same direction to 2.
    EXPECT_EQ(liveZapRelativeIndexSkipping(0, 1, 5, odd), 2);
    EXPECT_EQ(liveZapRelativeIndexSkipping(4, 1, 5, odd), 0);
    EXPECT_EQ(liveZapRelativeIndexSkipping(0, -1, 5, odd), 4);
    // A null predicate means that nothing is skipped.
    EXPECT_EQ(liveZapRelativeIndexSkipping(0, 1, 5, nullptr), 1);

    // Records the order in which indexes are offered. From 1 the search asks 2, 3, 0 and finally
    // the start itself, each once, and then gives up; this bound is what ends the search when
    // everything is skipped.
    QList<int> asked;
    EXPECT_EQ(liveZapRelativeIndexSkipping(1, 1, 4, [&](int i) {
                  asked.append(i);
                  return true;
              }),
              std::nullopt);
    EXPECT_EQ(asked, (QList<int>{2, 3, 0, 1}));
}

} // namespace

namespace {

TEST(IptvCategoriesWithFavoritesFirst, FavouritesInTheirOrderThenTheRestByLocaleAndName) {
    // The expected order depends on the content locale. Setting French puts 2, the entry with the
    // FR prefix, ahead of the others, and the named local spans all calls below.
    const ScopedLocaleEnvironment locale(ContentLocale{QStringLiteral("fr"), QStringLiteral("FR")}, 3600);
    const QList<IptvCategory> all{cat("1", "sport", "a"), cat("2", "FR | Cinéma", "a"), cat("3", "Music", "a"),
                                  cat("4", "Kids", "b"), cat("5", "Kids", "b")};
    struct Case {
        const char *name;
        QStringList favorites;
        QStringList expected;
    };
    // The names compare in lower case, so "sport" follows "Music", and the two Kids keep their
    // list order. A favourite given by name takes one category, here the first of that name:
    // "Kids" yields 4, and 5 stays among the rest. That is the opposite of the warming helper,
    // where the later one stands for the name.
    const std::vector<Case> cases{
        {"no favourites: locale first, then lower-cased name", {}, {"2", "4", "5", "3", "1"}},
        {"by id, in favourite order", {"3", "1"}, {"3", "1", "2", "4", "5"}},
        {"by name; repeats and unknown ones skipped", {"Kids", "gone", "3", "3"}, {"4", "3", "2", "5", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(iptvCategoriesWithFavoritesFirst(all, c.favorites)), c.expected) << c.name;
    // A favourite without a matching category does not create one.
    EXPECT_TRUE(iptvCategoriesWithFavoritesFirst({}, {QStringLiteral("x")}).isEmpty());
    // Either the id or the exact name makes a favourite; the name check is case sensitive, as the
    // lower-case "music" below shows.
    EXPECT_TRUE(iptvCategoryIsFavorite(all[2], {QStringLiteral("Music")}));
    EXPECT_TRUE(iptvCategoryIsFavorite(all[2], {QStringLiteral("3")}));
    EXPECT_FALSE(iptvCategoryIsFavorite(all[2], {QStringLiteral("music")}));
}

TEST(LiveBrowseCategories, GroupNamesFirstThenTheOtherStoredCategories) {
    const QList<IptvCategory> stored{cat("b", "B", "s"), cat("c", "C", "s"), cat("b2", "B", "t"),
                                     cat("c2", "C", "t")};
    const QList<IptvCategory> merged =
        liveBrowseCategories({QStringLiteral("A"), QStringLiteral("B")}, stored);
    // B is the later stored category of that name; of the two C only the first is appended.
    EXPECT_EQ(ids(merged), (QStringList{"A", "b2", "c"}));
    // A group name with no stored category gets a category of its own, with the name serving as
    // its id too.
    const IptvCategory &made = merged[0];
    EXPECT_EQ(made.name, u"A");
    EXPECT_EQ(made.kind, IptvCategoryKind::live);
    EXPECT_FALSE(made.isAdult);
    EXPECT_FALSE(made.sourceId);
    EXPECT_FALSE(made.parentId);

    EXPECT_EQ(ids(liveBrowseCategories({QStringLiteral("A"), QStringLiteral("B")}, {})),
              (QStringList{"A", "B"}));
    // Without group names the stored list passes through whole, so here the second C and the
    // second B are kept.
    EXPECT_EQ(ids(liveBrowseCategories({}, stored)), ids(stored));

    const QList<IptvCategory> scoped{cat("x", "X", "s")};
    // A scoped list replaces the stored one, and an empty scoped list falls back to it.
    EXPECT_EQ(ids(tvLiveCategoriesForBrowse(stored, scoped)), QStringList{"x"});
    EXPECT_EQ(ids(tvLiveCategoriesForBrowse(stored, {})), ids(stored));
}

TEST(PageLiveCategoryWithEnsure, EnsuresOnlyAfterAnEmptyFirstPageAndRetriesOnce) {
    // Both callbacks below write to one Run, so the counters tell how often each was called.
    struct Run {
        std::vector<std::vector<MediaItem>> pages; // what each load gives
        int ensures = 0;
        int loads = 0;
    };
    const MediaItem channel(QStringLiteral("c1"), QStringLiteral("One"), QStringLiteral("http://h/1"),
                            MediaKind::live, MediaOrigin::iptvM3u);
    // The callbacks refer to the caller's Run, which outlives the task because runTask returns the
    // page from within this call.
    const auto run = [](Run &r) {
        return test::runTask(pageLiveCategoryWithEnsure(
            [&r]() -> QCoro::Task<> {
                ++r.ensures;
                co_return;
            },
            [&r]() -> QCoro::Task<std::vector<MediaItem>> {
                // The old count is the page index. Loads beyond the prepared pages give an empty
                // page, so a Run without pages can still be loaded twice.
                const size_t at = size_t(r.loads++);
                co_return at < r.pages.size() ? r.pages[at] : std::vector<MediaItem>{};
            }));
    };
    Run full{{{channel}}};
    EXPECT_EQ(run(full).size(), 1u);
    EXPECT_EQ(full.ensures, 0);
    EXPECT_EQ(full.loads, 1);

    // The first page is empty, so the ensure step runs once and the second load finds the channel.
    Run filled{{{}, {channel}}};
    EXPECT_EQ(run(filled).size(), 1u);
    EXPECT_EQ(filled.ensures, 1);
    EXPECT_EQ(filled.loads, 2);

    // Both loads come back empty; the second empty page is returned and no further ensure follows.
    Run empty{{}};
    EXPECT_TRUE(run(empty).empty());
    EXPECT_EQ(empty.ensures, 1);
    EXPECT_EQ(empty.loads, 2);
}

TEST(TvLiveScaffoldFreezeStamp, EqualInputsGiveEqualStampsAndEachInputCounts) {
    const QStringList favs{QStringLiteral("News"), QStringLiteral("Sport")};
    const QStringList cats{QStringLiteral("1"), QStringLiteral("2")};
    const auto stamp = [&](const QString &search, const QStringList &f, std::int64_t list,
                           const QStringList &c, int scoped, bool loading, int tab) {
        return tvLiveScaffoldFreezeStamp(search, f, list, c, scoped, loading, tab);
    };
    const std::uint64_t base = stamp(QStringLiteral("bbc"), favs, 7, cats, 2, false, 1);
    EXPECT_EQ(base, stamp(QStringLiteral("bbc"), QStringList(favs), 7, QStringList(cats), 2, false, 1));
    // Each entry departs from the base inputs. Order counts in both lists, and the search text is
    // taken with its trailing blank.
    const std::uint64_t changed[] = {
        stamp(QStringLiteral("bbc "), favs, 7, cats, 2, false, 1),
        stamp(QStringLiteral("bbc"), {QStringLiteral("Sport"), QStringLiteral("News")}, 7, cats, 2, false, 1),
        stamp(QStringLiteral("bbc"), favs, 8, cats, 2, false, 1),
        stamp(QStringLiteral("bbc"), favs, 7, {QStringLiteral("2"), QStringLiteral("1")}, 2, false, 1),
        stamp(QStringLiteral("bbc"), favs, 7, cats, 3, false, 1),
        stamp(QStringLiteral("bbc"), favs, 7, cats, 2, true, 1),
        stamp(QStringLiteral("bbc"), favs, 7, cats, 2, false, 0),
        // A favourite moved into the category ids is another input.
        stamp(QStringLiteral("bbc"), {QStringLiteral("News")}, 7,
              {QStringLiteral("Sport"), QStringLiteral("1")}, 2, false, 1),
    };
    for (std::uint64_t other : changed)
        EXPECT_NE(other, base);
}

} // namespace
