/*
 * Checks the helpers that turn stored or generated English labels into texts of the current
 * language: persisted subtitles, origin names, source-count labels and the texts of For You
 * shelves. Small fake German, Korean and French tables hold just a few keys, so a row can show
 * either a translation or the fallback to English for a key the fake lacks. The fakes are built on
 * first use and kept for later tests, and the expected fallbacks are read from the real English
 * table.
 */
#include "fake_table.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

AppLocalizations englishTexts() {
    return lookupAppLocalizations(u"en");
}

// The keys left out matter as much as those present: originDirectUrl, originCustomCatalog and
// originTorrent are missing, and the tests expect their English texts. In a part list 0 marks the
// place of the argument, so nSources for 5 reads "5 Quellen". Adding a key here can break rows
// that rely on the fallback.
test::FakeTable &german() {
    static test::FakeTable table(QStringLiteral("de"), {
        {QStringLiteral("radio"), {QStringLiteral("Radiosender")}},
        {QStringLiteral("originLocalFile"), {QStringLiteral("Lokale Datei")}},
        {QStringLiteral("originDownload"), {QStringLiteral("Heruntergeladen")}},
        {QStringLiteral("nSources"), {0, QStringLiteral(" Quellen")}},
    });
    return table;
}

// The count sits between two fixed parts, so nSources for 5 gives "소스 5개". This covers a label
// whose number is neither first nor last.
test::FakeTable &korean() {
    static test::FakeTable table(QStringLiteral("ko"), {
        {QStringLiteral("nSources"), {QStringLiteral("소스 "), 0, QStringLiteral("개")}},
    });
    return table;
}

test::FakeTable &french() {
    static test::FakeTable table(QStringLiteral("fr"), {
        {QStringLiteral("inYourLanguage"), {QStringLiteral("Dans votre langue")}},
        {QStringLiteral("matchedToLang"), {QStringLiteral("Correspond à "), 0}},
    });
    return table;
}

} // namespace

// Outer whitespace is ignored for the comparison only: " Radio " becomes "Radiosender", but the
// unknown " Season 2 " comes back with its spaces, and a blank text stays as it was. The match is
// case-sensitive, so "radio" is left alone. No value in gives no value out.
TEST(TextHelpers, LocalizePersistedSubtitle) {
    const AppLocalizations de = german().table();
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), QString()},
        {QStringLiteral("   "), QStringLiteral("   ")},
        {QStringLiteral(" Radio "), QStringLiteral("Radiosender")},
        {QStringLiteral("radio"), QStringLiteral("radio")},
        {QStringLiteral("Local file"), QStringLiteral("Lokale Datei")},
        {QStringLiteral("Direct URL"), englishTexts().originDirectUrl()},
        {QStringLiteral("\tOpened magnet\n"), englishTexts().originOpenedMagnet()},
        {QStringLiteral("Opened torrent"), englishTexts().originOpenedTorrent()},
        {QStringLiteral(" Season 2 "), QStringLiteral(" Season 2 ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(localizePersistedSubtitle(de, c.in), c.out) << c.in.value_or("<none>").toStdString();
    EXPECT_EQ(localizePersistedSubtitle(englishTexts(), QStringLiteral("Radio")), u"Radio");
}

// Of these origins the German fake translates just localFile and download. customCatalog and
// torrent must therefore come out in English, while the URL, playlist and server names are
// expected as fixed words.
TEST(TextHelpers, GenericOriginLabel) {
    const AppLocalizations de = german().table();
    const struct {
        const char16_t *origin;
        QString label;
    } cases[] = {
        {u"localFile", QStringLiteral("Lokale Datei")},
        {u"url", QStringLiteral("URL")},
        {u"iptvM3u", QStringLiteral("M3U")},
        {u"iptvXtream", QStringLiteral("Xtream")},
        {u"iptvStalker", QStringLiteral("Stalker")},
        {u"customCatalog", englishTexts().originCustomCatalog()},
        {u"torrent", englishTexts().originTorrent()},
        {u"jellyfin", QStringLiteral("Jellyfin")},
        {u"emby", QStringLiteral("Emby")},
        {u"plex", QStringLiteral("Plex")},
        {u"download", QStringLiteral("Heruntergeladen")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(genericOriginLabel(de, c.origin), c.label) << QString::fromUtf16(c.origin).toStdString();
    EXPECT_EQ(genericOriginLabel(englishTexts(), u"download"), u"Download");
    EXPECT_EQ(genericOriginLabel(englishTexts(), u"customCatalog"), u"Custom catalog");
}

// The label must be the table's own count text with digits in place of the number. Outer spaces
// are ignored, but "3  sources" with two inner spaces, "3 Sources" and "x3 sources" fail, as does
// a label without digits. A table's own pattern replaces the English one, which is why German
// refuses "5 sources".
TEST(TextHelpers, MultiSourceCountLabel) {
    const struct {
        AppLocalizations table;
        const char16_t *label;
        bool expected;
    } cases[] = {
        {englishTexts(), u"3 sources", true},     {englishTexts(), u"  12 sources  ", true},
        {englishTexts(), u"0 sources", true},     {englishTexts(), u"3 Sources", false},
        {englishTexts(), u"sources", false},      {englishTexts(), u" sources", false},
        {englishTexts(), u"3 channels", false},   {englishTexts(), u"x3 sources", false},
        {englishTexts(), u"3  sources", false},   {englishTexts(), u"", false},
        {englishTexts(), u"   ", false},          {german().table(), u"5 Quellen", true},
        {german().table(), u"5 sources", false},  {korean().table(), u"소스 5개", true},
        {korean().table(), u" 소스 12개 ", true}, {korean().table(), u"소스 개", false},
        {korean().table(), u"5 sources", false},  {korean().table(), u"소스개", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isMultiSourceCountLabel(c.table, c.label), c.expected)
            << c.table.languageCode().toStdString() << " " << QString::fromUtf16(c.label).toStdString();

    // Without a "0" in the formatted count only the English pattern counts.
    test::FakeTable words(QStringLiteral("xx"), {{QStringLiteral("nSources"), {QStringLiteral("many sources "), 0}}});
    // This count text has no digit at all, so no pattern can be built from it, unlike the table
    // above, whose text for zero is "many sources 0".
    test::FakeTable noZero(QStringLiteral("xx"), {{QStringLiteral("nSources"), {QStringLiteral("several")}}});
    EXPECT_TRUE(isMultiSourceCountLabel(words.table(), u"many sources 7"));
    // The English fallback pattern accepts a run of mixed whitespace between number and word,
    // which the pattern taken from the English table does not.
    EXPECT_TRUE(isMultiSourceCountLabel(noZero.table(), u"7 \t sources"));
    EXPECT_FALSE(isMultiSourceCountLabel(noZero.table(), u"several"));
}

// The shelf id picks the texts, and because_News shows that an id may carry a suffix. For the
// locale shelf "Matched to DE" and a bare "FR" both pass their code to matchedToLang, while
// "Matched to " has no code left and gives an empty subtitle. Subtitles made of content, such as
// "News · Kids", stay as they are, and so does a shelf with an unknown id.
TEST(TextHelpers, LocalizeForYouShelf) {
    const AppLocalizations fr = french().table();
    const struct {
        AppLocalizations table;
        const char16_t *id;
        QString title;
        QString subtitle;
        QString outTitle;
        QString outSubtitle;
    } cases[] = {
        {englishTexts(), u"jump_back", "Jump back in", "Recently watched", englishTexts().jumpBackIn(),
         englishTexts().recentlyWatched()},
        {englishTexts(), u"favorites", "Favorites", "", englishTexts().favorites(), ""},
        {englishTexts(), u"on_now", "On now for you", "x", englishTexts().onNowForYou(),
         englishTexts().airingOnChannelsYouKnow()},
        {englishTexts(), u"because_News", "Because you watch", "News", englishTexts().becauseYouWatch(),
         "News"},
        {fr, u"locale", "In your language", "Matched to DE", "Dans votre langue", "Correspond à DE"},
        {fr, u"locale", "In your language", "", "Dans votre langue", ""},
        {fr, u"locale", "In your language", "FR", "Dans votre langue", "Correspond à FR"},
        {fr, u"locale", "In your language", "Matched to ", "Dans votre langue", ""},
        {englishTexts(), u"locale", "Suggested for you", "en · fr", englishTexts().suggestedForYou(),
         "en · fr"},
        {englishTexts(), u"fav_categories", "From favorite categories", "News · Kids",
         englishTexts().fromFavoriteCategories(), "News · Kids"},
        {englishTexts(), u"trending", "Trending", "Now", "Trending", "Now"},
    };
    for (const auto &c : cases) {
        const LocalizedShelfTexts out = localizeForYouShelf(c.table, c.id, c.title, c.subtitle);
        EXPECT_EQ(out.title, c.outTitle) << QString::fromUtf16(c.id).toStdString();
        EXPECT_EQ(out.subtitle, c.outSubtitle) << QString::fromUtf16(c.id).toStdString();
    }
}
