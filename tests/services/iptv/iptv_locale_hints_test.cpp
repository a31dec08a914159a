/*
 * Checks how a locale tag becomes a content locale, and how that locale scores, ranks and compares
 * category names. Tags enter through one helper, and the tests that depend on the device hold a
 * scoped environment with a locale and a UTC offset, since the offset changes the result for
 * French Canada. Expected scores are sums of several weights, so changing one weight or token
 * moves several rows at once.
 */
#include "services/iptv/iptv_locale_hints.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {
ContentLocale loc(const char *tag) {
    return ContentLocale::fromTag(QString::fromLatin1(tag));
}
// Offsets are in seconds, so this is -18000. The sign is what matters to the French Canada rule.
constexpr int kWestOfUtc = -5 * 3600;
constexpr int kEastOfUtc = 3600;
} // namespace

TEST(IptvLocaleHints, LocaleTagsAndDeprecatedSubtags) {
    EXPECT_EQ(loc("fr_CA"), (ContentLocale{"fr", "CA"}));
    // The script subtag "Hant" is dropped. Below, the numeric region 419 is kept as a country, and
    // an encoding suffix such as ".UTF-8" is cut off.
    EXPECT_EQ(loc("zh-Hant-TW"), (ContentLocale{"zh", "TW"}));
    EXPECT_EQ(loc("es-419"), (ContentLocale{"es", "419"}));
    EXPECT_EQ(loc("de_DE.UTF-8"), (ContentLocale{"de", "DE"}));
    // Withdrawn codes map to their successors, for languages (iw to he, in to id, mo to ro) and
    // regions (ZR to CD, DD to DE) alike, so old and new tags compare equal.
    EXPECT_EQ(loc("iw-IL"), (ContentLocale{"he", "IL"}));
    EXPECT_EQ(loc("in"), (ContentLocale{"id", ""}));
    EXPECT_EQ(loc("mo-ZR"), (ContentLocale{"ro", "CD"}));
    EXPECT_EQ(loc("de-DD").tag(), QStringLiteral("de-DE"));
}

TEST(IptvLocaleHints, FrenchCanadaDependsOnTheOffset) {
    {
        // Each environment has its own block so that it is destroyed before the next one is set
        // up.
        ScopedLocaleEnvironment env(loc("fr-CA"), kWestOfUtc);
        EXPECT_EQ(IptvLocaleHints::contentLocale(), (ContentLocale{"fr", "CA"}));
        EXPECT_EQ(IptvLocaleHints::scoreGroup(u"QC | Films", loc("fr-CA")), 16);
        EXPECT_EQ(IptvLocaleHints::regionTagsFor(loc("fr-CA")), (QStringList{"fr", "ca", "qc"}));
    }
    {
        // The same tag one hour east of UTC is taken as fr-FR. The Quebec category then falls from
        // 16 points to 0, even though the caller still passes fr-CA.
        ScopedLocaleEnvironment env(loc("fr-CA"), kEastOfUtc);
        EXPECT_EQ(IptvLocaleHints::contentLocale(), (ContentLocale{"fr", "FR"}));
        EXPECT_EQ(IptvLocaleHints::scoreGroup(u"QC | Films", loc("fr-CA")), 0);
    }
    {
        // UTC itself is not west of it.
        ScopedLocaleEnvironment env(loc("fr-CA"), 0);
        EXPECT_EQ(IptvLocaleHints::normalize(loc("fr-ca")), (ContentLocale{"fr", "FR"}));
    }
}

TEST(IptvLocaleHints, ScoresOfCategoryNames) {
    ScopedLocaleEnvironment env(loc("en-US"), kWestOfUtc);
    struct Case {
        const char16_t *name;
        const char *locale;
        int score;
    };
    // The parts of a score add up: "FR | Films" for fr-FR gives 10 + 2 + 2 + 2 = 16. A name that
    // matches nothing scores 0, as do blank and empty names. The locale in the row decides the
    // score, not the en-US environment around it.
    const Case cases[] = {
        // 10 country code, 2 French bonus, 2 "fr", 2 "fr |".
        {u"FR | Films", "fr-FR", 16},
        {u"[EN] Movies", "fr-FR", 0},
        // 16 bracket tag, 2 "en".
        {u"[EN] Movies", "en-US", 18},
        // 6 language code, 2 English bonus, 2 "en".
        {u"EN | Drama", "en", 10},
        {u"[MULTI] Films", "de-DE", 1},
        {u"Multi-Lang Films", "de", 1},
        // Tokens match whole words only: not "en" in "Argentina" or "fr" in "Africa".
        {u"Entertainment", "en", 0},
        {u"Argentina", "en-US", 0},
        {u"Armenia", "en-US", 0},
        {u"Denmark", "en-GB", 0},
        {u"Africa", "fr", 0},
        {u"EN Movies", "en", 2},
        {u"Movies (en)", "en", 2},
        {u"News-EN", "en", 2},
        {u"English News", "en", 4},
        {u"Fran\u00e7ais HD", "fr", 4},
        {u"US Sports", "en-US", 0},
        // 10 country code, 2 English bonus, 2 "us |".
        {u"US | Sports", "en-US", 10 + 2 + 2},
        // A stem matches the start of a word: "ital" in "Italia", not in "Digital".
        {u"Italia", "it", 2},
        {u"Digital", "it", 0},
        {u"Prussia", "ru", 0},
        {u"Russia 24", "ru", 2},
        {u"American Sports", "en-US", 4},
        {u"JP | Anime", "ja-JP", 10 + 4 + 2},
        {u"   ", "fr-FR", 0},
        {u"", "fr-FR", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IptvLocaleHints::scoreGroup(QStringView(c.name), loc(c.locale)), c.score)
            << QString::fromUtf16(c.name).toStdString() << " for " << c.locale;
}

TEST(IptvLocaleHints, RegionTagsTokensAndMatchCode) {
    ScopedLocaleEnvironment env(loc("en-US"), kWestOfUtc);
    EXPECT_EQ(IptvLocaleHints::regionTagsFor(loc("en-AU")), QStringList{"en"});
    // A country can bring in tags other than its own: Switzerland adds "be" to French, while
    // Australia adds nothing to English.
    EXPECT_EQ(IptvLocaleHints::regionTagsFor(loc("fr-CH")), (QStringList{"fr", "be"}));
    EXPECT_EQ(IptvLocaleHints::regionTagsFor(loc("de-AT")), (QStringList{"de", "at"}));
    EXPECT_EQ(IptvLocaleHints::regionTagsFor(loc("en-GB")), (QStringList{"en", "uk", "gb"}));
    // The code is the country when the locale has one, otherwise the language, in upper case.
    EXPECT_EQ(IptvLocaleHints::matchCode(loc("en")), QStringLiteral("EN"));
    EXPECT_EQ(IptvLocaleHints::matchCode(loc("pt-BR")), QStringLiteral("BR"));
    // Language tokens, then the country's, without repeats ("eu | fr" is in both).
    const QStringList fr = IptvLocaleHints::tokensFor(loc("fr-FR"));
    // Checking the two ends and one shared token fixes the order and the removal of repeats
    // without pinning the whole list.
    EXPECT_EQ(fr.front(), QStringLiteral("fr"));
    EXPECT_EQ(fr.count(QStringLiteral("eu | fr")), 1);
    EXPECT_EQ(fr.last(), QStringLiteral("fr |"));
    EXPECT_EQ(IptvLocaleHints::tokensFor(loc("sv")), QStringList{"sv"});
    EXPECT_EQ(IptvLocaleHints::tokensFor(loc("sv-SE")), (QStringList{"sv", "se |"}));
}

TEST(IptvLocaleHints, RankingAndComparison) {
    ScopedLocaleEnvironment env(loc("fr-FR"), kEastOfUtc);
    // The two names led by "FR |" are given in reverse order to show the tie-break: both score the
    // same, so "Films" comes before "news". "Africa" and "afrique" drop out because "fr" inside a
    // word earns nothing.
    const QStringList names = {"Sport",       "  ",      "fr | news", "FR | Films", "Africa",
                               "EN | Movies", "afrique", "France 24", "belgique"};
    // Equal scores in case-insensitive order; blank and zero-score names dropped.
    EXPECT_EQ(IptvLocaleHints::rankGroups(names, loc("fr-FR")),
              (QStringList{"FR | Films", "fr | news", "France 24", "belgique"}));
    // English does not rank countries whose names hold "en".
    EXPECT_EQ(
        IptvLocaleHints::rankGroups({"Argentina", "Armenia", "Denmark", "UK | News", "Kids"}, loc("en-GB")),
        QStringList{"UK | News"});
    // Without a locale argument the environment's fr-FR applies, so a scoring name sorts ahead of
    // an unscored one. Two unscored names fall back to case-insensitive order, which makes "Sport"
    // and "SPORT" equal.
    EXPECT_LT(IptvLocaleHints::compareGroupNames(u"FR | Films", u"Sport"), 0);
    EXPECT_GT(IptvLocaleHints::compareGroupNames(u"Sport", u"FR | Films"), 0);
    EXPECT_LT(IptvLocaleHints::compareGroupNames(u"Alpha", u"beta"), 0);
    EXPECT_EQ(IptvLocaleHints::compareGroupNames(u"Sport", u"SPORT"), 0);
    // An explicit locale wins over the device's.
    EXPECT_LT(IptvLocaleHints::compareGroupNames(u"EN | Movies", u"FR | Films", loc("en-US")), 0);
}
