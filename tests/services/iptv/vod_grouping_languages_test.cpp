/*
 * Checks how a film's language is read from declared codes, title, group and external tracks, and
 * how it then becomes scores and sort orders. Parsing comes first, then the affinity numbers, then
 * rankFor, which adds a base weight to the affinity, and last the comparisons and the home score
 * of a category. Many expected scores are written as sums, so that a wrong total can be traced to
 * one of its parts. Tests whose calls take no locale set one through ScopedLocaleEnvironment,
 * since the results depend on it.
 */
#include "services/iptv/vod_grouping.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The id also names the file in the play URL: f1 gives a URL ending in f1.mkv. Titles are passed
// through as given, so prefixes and tags in them reach the parser.
MediaItem film(const QString &title, const QString &id = QStringLiteral("f1")) {
    return MediaItem(id, title, QStringLiteral("http://h/%1.mkv").arg(id), MediaKind::vod,
                     MediaOrigin::iptvM3u);
}

const ContentLocale kEnUs{QStringLiteral("en"), QStringLiteral("US")};
const QStringList kFr{QStringLiteral("fr")};

// Passes the locale in the options, so these scores don't hang on the machine the test runs on.
// Calls without prefs are scored for French alone.
int affinity(const QStringList &audio, const QStringList &subs, const QString &title,
             const std::optional<QString> &group = std::nullopt, const QStringList &prefs = kFr) {
    VodGrouping::AffinityOptions options;
    options.group = group;
    options.locale = kEnUs;
    options.preferredLangs = prefs;
    return VodGrouping::languagesAffinity(audio, subs, title, options);
}

} // namespace

// Only a bracket tag at the start of the category counts, with blanks allowed around and inside
// it. A tag at the end or an unknown code such as XYZ gives no value rather than a guess.
TEST(VodGroupingLanguages, CategoriesPrimaryAndPreferences) {
    EXPECT_EQ(VodGrouping::languageFromCategory(u"[EN] Movies"), QStringLiteral("en"));
    EXPECT_EQ(VodGrouping::languageFromCategory(u" [ multi-lang ] Films"), QStringLiteral("multi"));
    EXPECT_EQ(VodGrouping::languageFromCategory(u"[MULTILANG]"), QStringLiteral("multi"));
    EXPECT_EQ(VodGrouping::languageFromCategory(u"[MUL]"), QStringLiteral("multi"));
    EXPECT_FALSE(VodGrouping::languageFromCategory(u"Movies [EN]").has_value());
    EXPECT_FALSE(VodGrouping::languageFromCategory(u"[XYZ] Movies").has_value());

    MediaItem item = film(QStringLiteral("DE | Film"));
    // zz1 is no language, so it is skipped and the next entry, eng, decides and is mapped to en.
    // Declared audio beats both the DE prefix and the FR group.
    item.audioLanguages = QStringList{"zz1", "eng"};
    item.group = QStringLiteral("[FR] Films");
    EXPECT_EQ(VodGrouping::languageCode(item), QStringLiteral("en"));
    // From here each step takes away the source that won before: audio, then the title prefix,
    // then the group tag.
    item.audioLanguages.clear();
    EXPECT_EQ(VodGrouping::languageCode(item), QStringLiteral("de"));
    item.title = QStringLiteral("Film");
    EXPECT_EQ(VodGrouping::languageCode(item), QStringLiteral("fr"));
    // The subtitle only stands in for a missing group.
    item.group.reset();
    item.subtitle = QStringLiteral("[IT] Serie");
    EXPECT_EQ(VodGrouping::languageCode(item), QStringLiteral("it"));
    // The subtitle still says IT, but a group is set again. That the group names no language
    // doesn't bring the subtitle back into play.
    item.group = QStringLiteral("Films");
    EXPECT_FALSE(VodGrouping::languageCode(item).has_value());

    // Regions are cut with either separator and case is ignored, so en_US and EN-gb fold into one
    // en. The blank entry is dropped, and the order of first appearance stays, as it is the order
    // of preference.
    EXPECT_EQ(VodGrouping::normalizePreferredLangs({"en_US", "EN-gb", "fr", " ", "pt-BR"}),
              (QStringList{"en", "fr", "pt"}));
}

TEST(VodGroupingLanguages, SubtitleAndAudioInference) {
    auto subsOf = [](const QString &title) { return VodGrouping::inferredSubtitleLanguages(film(title)); };
    EXPECT_EQ(subsOf(QStringLiteral("Film VOSTFR ENG-SUB")), (QStringList{"fr", "en"}));
    // A multi-subtitle mark replaces the single languages: VOSTFR alone would have added fr.
    EXPECT_EQ(subsOf(QStringLiteral("Film MULTI SUB VOSTFR")), QStringList{"multi"});
    EXPECT_EQ(subsOf(QStringLiteral("Film HARDSUB")), QStringList{"hardsub"});
    EXPECT_EQ(subsOf(QStringLiteral("Film [sub]")), QStringList{"sub"});
    EXPECT_EQ(subsOf(QStringLiteral("Film SDH")), QStringList{"cc"});
    EXPECT_EQ(subsOf(QStringLiteral("Film OmU")), QStringList{"de"});
    EXPECT_TRUE(subsOf(QStringLiteral("Film")).isEmpty());

    // Declared languages win, even when none of them is a language.
    MediaItem declared = film(QStringLiteral("Film VOSTFR"));
    // Neither entry maps to a language, so the result is empty. The VOSTFR in the title must not
    // fill the gap.
    declared.subtitleLanguages = QStringList{"zz1", "???"};
    EXPECT_TRUE(VodGrouping::inferredSubtitleLanguages(declared).isEmpty());
    // Codes are mapped one by one in their order, and the second fre stays as a second fr. The
    // external tracks below do lose their repeats.
    declared.subtitleLanguages = QStringList{"fre", "eng", "fre"};
    EXPECT_EQ(VodGrouping::inferredSubtitleLanguages(declared), (QStringList{"fr", "en", "fr"}));
    // Then external tracks: trimmed, lower-cased, distinct.
    MediaItem external = film(QStringLiteral("Film VOSTFR"));
    external.subtitles = {ExternalSubtitle{"u1", QStringLiteral(" EN ")},
                          ExternalSubtitle{"u2", QStringLiteral("en")},
                          ExternalSubtitle{"u3", QStringLiteral(" ")}};
    EXPECT_EQ(VodGrouping::inferredSubtitleLanguages(external), QStringList{"en"});
    // The group and category tags are part of the haystack.
    MediaItem grouped = film(QStringLiteral("Film"));
    grouped.group = QStringLiteral("Anime VOSTFR");
    EXPECT_EQ(VodGrouping::inferredSubtitleLanguages(grouped), QStringList{"fr"});

    MediaItem audio = film(QStringLiteral("Film"));
    // The audio track code is trimmed and mapped, ger to de, while the unknown zz1 is left out.
    audio.audioTracks = {ExternalAudio{"a", QStringLiteral(" ger ")},
                         ExternalAudio{"b", QStringLiteral("zz1")}};
    EXPECT_EQ(VodGrouping::inferredAudioLanguages(audio), QStringList{"de"});
    // With no declared languages or tracks, the title is read: first a language prefix, then marks
    // for several audio tracks.
    EXPECT_EQ(VodGrouping::inferredAudioLanguages(film(QStringLiteral("FR | Film"))), QStringList{"fr"});
    EXPECT_EQ(VodGrouping::inferredAudioLanguages(film(QStringLiteral("Film MULTI-AUDIO"))),
              QStringList{"multi"});
    EXPECT_EQ(VodGrouping::inferredAudioLanguages(film(QStringLiteral("Film DUAL AUDIO"))),
              QStringList{"multi"});
    EXPECT_TRUE(VodGrouping::inferredAudioLanguages(film(QStringLiteral("Film"))).isEmpty());
}

TEST(VodGroupingLanguages, FingerprintAndNoCaptions) {
    MediaItem item = film(QStringLiteral("Film"));
    // The bar stands between audio and subtitle languages and is there even when both sides are
    // empty.
    EXPECT_EQ(VodGrouping::languageFingerprint(item), QStringLiteral("|"));
    // Codes are sorted and repeats dropped, so two items with the same languages in another order
    // get the same fingerprint.
    item.audioLanguages = QStringList{"fr", "en", "fr"};
    EXPECT_EQ(VodGrouping::languageFingerprint(item), QStringLiteral("en,fr|"));
    item.title = QStringLiteral("Film [RAW] VOSTFR");
    EXPECT_TRUE(VodGrouping::explicitlyNoCaptions(item));
    // RAW adds none to the subtitle side without removing the fr from VOSTFR.
    EXPECT_EQ(VodGrouping::languageFingerprint(item), QStringLiteral("en,fr|fr,none"));
    for (const char *title : {"Film NO SUBS", "Film nosub", "Film no-sub", "Uncensored RAW"})
        EXPECT_TRUE(VodGrouping::explicitlyNoCaptions(film(QString::fromLatin1(title)))) << title;
    // The marks must be whole words: Rawhide begins with raw and NOSUBTITLE with nosub, yet
    // neither counts.
    for (const char *title : {"Film", "Rawhide", "Film NOSUBTITLE"})
        EXPECT_FALSE(VodGrouping::explicitlyNoCaptions(film(QString::fromLatin1(title)))) << title;
}

TEST(VodGroupingLanguages, AffinityWorkedScores) {
    // The scores keep a fixed order: exact audio, multi audio, subtitles, title, group, no
    // information. A title in a language that isn't preferred falls below no information at all,
    // with -500 against 0.
    EXPECT_EQ(affinity({"fr"}, {}, QStringLiteral("Film")), 1100);
    EXPECT_EQ(affinity({"fr-CA"}, {}, QStringLiteral("Film")), 1100);
    EXPECT_EQ(affinity({"multi"}, {}, QStringLiteral("Film")), 1085);
    EXPECT_EQ(affinity({}, {"fr"}, QStringLiteral("Film")), 455);
    EXPECT_EQ(affinity({}, {"multi"}, QStringLiteral("Film")), 450);
    EXPECT_EQ(affinity({}, {}, QStringLiteral("FR | Film")), 320);
    EXPECT_EQ(affinity({}, {}, QStringLiteral("EN | Film")), -500);
    EXPECT_EQ(affinity({}, {}, QStringLiteral("Film"), QStringLiteral("[MULTI-LANG]")), 300);
    EXPECT_EQ(affinity({}, {}, QStringLiteral("Film")), 0);
    // The second preference.
    EXPECT_EQ(affinity({"fr"}, {}, QStringLiteral("Film"), std::nullopt, {"en", "fr"}), 1092);
    EXPECT_EQ(affinity({}, {"fr"}, QStringLiteral("Film"), std::nullopt, {"en", "fr"}), 400 + 51);
    // No code mapping in the affinity: "eng" is not "en".
    EXPECT_EQ(affinity({"eng"}, {}, QStringLiteral("Film"), std::nullopt, {"en"}), 0);
    // The best part wins; a title naming the locale's region counts for its language.
    EXPECT_EQ(affinity({"fr"}, {"fr"}, QStringLiteral("FR | Film")), 1100);
    EXPECT_EQ(affinity({}, {}, QStringLiteral("US | Film"), std::nullopt, {"en"}), 250 + 70 + 20);
    EXPECT_EQ(affinity({"fr"}, {}, QStringLiteral("Film"), std::nullopt, {}), 0);
}

TEST(VodGroupingLanguages, RankForAndOrders) {
    // The calls below pass no locale, so the base weights for English and French depend on this
    // one.
    ScopedLocaleEnvironment env(kEnUs, -5 * 3600);
    // Without preferences only the base weights count.
    MediaItem plain = film(QStringLiteral("Film"));
    EXPECT_EQ(VodGrouping::localeAffinity(plain, std::nullopt, {}), 0);
    EXPECT_EQ(VodGrouping::rankFor(plain, std::nullopt), 40);
    MediaItem plex = plain;
    plex.origin = MediaOrigin::plex;
    plex.tmdbId = 0; // any value counts
    plex.audioLanguages = QStringList{"fr", "en"};
    plex.subtitles = {ExternalSubtitle{"http://h/s.srt", std::nullopt}};
    // The parts add up to 92, against 40 for the plain film.
    EXPECT_EQ(VodGrouping::rankFor(plex, std::nullopt), 50 + 25 + 5 + 8 + 4);
    MediaItem marked = film(QStringLiteral("EN | Film 4K MULTI-SUB"));
    EXPECT_EQ(VodGrouping::rankFor(marked, std::nullopt), 80 - 5 + 10 + 4);

    // "eng" misses in the affinity, but the primary language is preferred.
    MediaItem eng = plain;
    eng.audioLanguages = QStringList{"eng"};
    // The affinity gives 0 for eng, as shown above. The 1000 comes from the primary language,
    // which is mapped to en first, and the base weight adds 80.
    EXPECT_EQ(VodGrouping::rankFor(eng, QStringList{"en"}), 1000 + 80);
    EXPECT_EQ(VodGrouping::rankFor(eng, std::nullopt, std::nullopt, QStringLiteral("en-GB")), 1000 + 80);
    MediaItem fr = plain;
    fr.audioLanguages = QStringList{"fr"};
    EXPECT_EQ(VodGrouping::rankFor(fr, kFr), 1100 + 50);

    VodGrouping::RankOptions prefersFr;
    prefersFr.preferredLangs = kFr;
    // A negative result puts the first argument in front. Preferring French puts fr first; without
    // preferences the en-US locale turns the order round.
    EXPECT_LT(VodGrouping::compareVariants(fr, eng, prefersFr), 0);
    EXPECT_GT(VodGrouping::compareVariants(fr, eng), 0);

    // Equal ranks: display title, then source id, then id.
    MediaItem a = film(QStringLiteral("FR | alpha"), QStringLiteral("2"));
    MediaItem b = film(QStringLiteral("Beta"), QStringLiteral("1"));
    b.title = QStringLiteral("FR | Beta");
    // The ids alone would give the opposite order, 2 after 1, so the title decides. It is compared
    // without regard to case; by character code the capital B would come before the small a.
    EXPECT_LT(VodGrouping::compareVariants(a, b), 0);
    b.title = QStringLiteral("FR | ALPHA");
    a.sourceId = QStringLiteral("s2");
    b.sourceId = QStringLiteral("s1");
    EXPECT_GT(VodGrouping::compareVariants(a, b), 0);
    b.sourceId = QStringLiteral("s2");
    // Titles and source ids are now equal, so only the ids 2 and 1 are left to decide.
    EXPECT_GT(VodGrouping::compareVariants(a, b), 0);
    EXPECT_EQ(VodGrouping::compareDisplayTitle(a, a), 0);

    EXPECT_LT(VodGrouping::compareForHome(fr, plain, kFr), 0);
    EXPECT_GT(VodGrouping::compareForHome(plain, fr, kFr), 0);
}

TEST(VodGroupingLanguages, CategoryHomeScore) {
    ScopedLocaleEnvironment env(ContentLocale{QStringLiteral("fr"), QStringLiteral("FR")}, 3600);
    // Without preferences the score is 0, even though the category name fits the locale.
    EXPECT_EQ(VodGrouping::groupHomeScore(u"FR | Films", {}, {}), 0);
    // "FR | Films" scores 16 for fr-FR.
    EXPECT_EQ(VodGrouping::groupHomeScore(u"FR | Films", {}, kFr), 160);

    MediaItem match = film(QStringLiteral("Film"));
    match.audioLanguages = QStringList{"fr"};
    const MediaItem miss = film(QStringLiteral("Film"));
    // The matches stand in front and the misses behind, which matters for the share below.
    std::vector<MediaItem> items(24, match);
    items.insert(items.end(), 6, miss);
    // The share is worth up to 40 points: 1 of 2 gives 20. Over all 30 items, 24 matches would
    // give 32, so the expected 40 shows that the six misses at the end don't lower it.
    EXPECT_EQ(VodGrouping::groupHomeScore(u"FR | Films", items, kFr), 40 + 25 + 25 + 160);
    EXPECT_EQ(VodGrouping::groupHomeScore(u"Films", items, kFr), 90);

    std::vector<MediaItem> half{match, miss};
    EXPECT_EQ(VodGrouping::groupHomeScore(u"Films", half, kFr), 20 + 25);
    // 1 of 16: 2.5 rounds up to 3.
    std::vector<MediaItem> sixteenth(15, miss);
    // The match goes last on purpose: the score is then the share alone, 40 / 16 = 2.5, with none
    // of the added 25s.
    sixteenth.push_back(match);
    EXPECT_EQ(VodGrouping::groupHomeScore(u"Films", sixteenth, kFr), 3);
    // Another preference is scored with a locale of its language alone.
    EXPECT_EQ(VodGrouping::groupHomeScore(u"[EN] Movies", {}, {"de", "en"}), 10 * (16 + 2));
}
