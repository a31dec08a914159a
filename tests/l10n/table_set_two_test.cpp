// Dutch, Portuguese, Swedish and Polish tables: fixed rows and edge cases; the
// checks every table of the set shares run over Korean, Russian and Turkish too.
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// One expected text for a key in one language. Counts are passed as strings, and an empty argument
// list marks a key that takes none.
struct RowCase {
    const char16_t *language;
    const char16_t *key;
    QStringList args;
    const char16_t *expected;
};

// Texts are compared exactly, so uneven punctuation inside a table is part of what is pinned:
// Dutch ends enterCodeOnBetaseries with three dots but enterPinOnSimkl with "…", and Portuguese
// sets a gap before the percent sign in percentWatched but not in downloadingPercent. Counts of 0,
// 1 and -3 show that the wording does not follow the number, as in "1 kanalen". An empty argument
// shows that the blank beside it stays, as in "Hierna 21:30 ". Letters such as A, B, C, D make the
// place of each argument visible.
const RowCase kRows[] = {
    // Dutch
    {u"nl", u"loadingEllipsis", {}, u"Laden…"},
    {u"nl", u"chooseProfile", {}, u"Wie kijkt er?"},
    {u"nl", u"parentalControls", {}, u"Ouderlijk toezicht"},
    {u"nl", u"justNow", {}, u"zojuist"},
    {u"nl", u"yesterday", {}, u"Gisteren"},
    {u"nl", u"tomorrow", {}, u"Morgen"},
    {u"nl", u"oneChannel", {}, u"1 kanaal"},
    {u"nl", u"foundOneProfile", {}, u"Een profiel gevonden"},
    {u"nl", u"noMatchesYetOpenCatalog", {}, u"Nog geen resultaten.\nOpen Catalogus of synchroniseer een bron."},
    {u"nl", u"enterCodeOnBetaseries", {}, u"Voer de code in op BetaSeries en kom dan hier terug..."},
    {u"nl", u"enterPinOnSimkl", {}, u"Voer de PIN in op SIMKL en kom dan hier terug…"},
    {u"nl", u"tvLiveWatchHintPhone", {}, u"← kanalen · → recent · ↑↓ zap · OK menu"},
    {u"nl", u"devicePairBrowserFallback", {}, u"Typ dit in uw telefoonbrowser (hetzelfde Wi‑Fi)"},
    {u"nl", u"nItems", {"4"}, u"4 items"},
    {u"nl", u"channelCount", {"1"}, u"1 kanalen"},
    {u"nl", u"channelCount", {"0"}, u"0 kanalen"},
    {u"nl", u"channelCount", {"-3"}, u"-3 kanalen"},
    {u"nl", u"daysAgo", {"1"}, u"1 dagen geleden"},
    {u"nl", u"sourcesImported", {"1"}, u"Geïmporteerde 1 bronnen"},
    {u"nl", u"myListCountFavorites", {"1", "1"}, u"1 in Mijn lijst · 1 favoriete kanalen"},
    {u"nl", u"devicePairPreviewAdded", {"3"}, u"3 wordt toegevoegd"},
    {u"nl", u"hoursMinutesLeft", {"1", "5"}, u"nog 1 u 5 min"},
    {u"nl", u"hoursMinutesLeft", {"0", "0"}, u"nog 0 u 0 min"},
    {u"nl", u"secondsLeft", {"9"}, u"nog 9 s"},
    {u"nl", u"resultsCount", {"0"}, u"0 resultaten"},
    {u"nl", u"percentWatched", {"100"}, u"100% bekeken"},
    {u"nl", u"episodeNumber", {"12"}, u"Aflevering 12"},
    {u"nl", u"downloadNextCount", {"5"}, u"Download volgende 5"},
    {u"nl", u"devicePairSelectedCount", {"0", "12"}, u"0 van 12 geselecteerd"},
    {u"nl", u"nSources", {"0"}, u"0 bronnen"},
    {u"nl", u"nextProgrammeAt", {"21:30", "Journaal"}, u"Hierna 21:30 Journaal"},
    {u"nl", u"nextProgrammeAt", {"21:30", ""}, u"Hierna 21:30 "},
    {u"nl", u"phoneRemoteSearchReceived", {"nieuws"}, u"Zoeken: „nieuws”"},
    {u"nl", u"deleteFromDevice", {"Film"}, u"“Film” van dit apparaat verwijderen?"},
    {u"nl", u"addedSyncingBackground", {"Sport"}, u"\"Sport\" toegevoegd — synchroniseren op de achtergrond"},
    {u"nl", u"sourceSyncParsingGuideProgress", {"2", "5", "12 MB"}, u"Gids 2 / 5 parsen… 12 MB"},
    {u"nl", u"sourceSyncPagingLibrary", {"Plex", "1200", "2", "5"}, u"Plex pagineren… 1200 titels · bibliotheek 2/5"},
    {u"nl", u"updateVersionAvailable", {"1.4.0", "140", "1.3.9"}, u"KIVO 1.4.0 (140) is beschikbaar.\nJe hebt 1.3.9."},
    {u"nl", u"discordPresenceEpisodeTitleStatus", {"Serie", "S1 E2", "Gepauzeerd"}, u"Serie · S1 E2 · Gepauzeerd"},
    {u"nl", u"sourceSyncConnectingTo", {"Plex"}, u"Verbinden met Plex…"},
    {u"nl", u"proxyEnabledSummary", {"SOCKS5", "host:1080"}, u"Ingeschakeld · SOCKS5 · host:1080"},
    {u"nl", u"downloadFailedWithError", {"schijf vol"}, u"Download mislukt — schijf vol"},
    {u"nl", u"castingTo", {""}, u"Casting to "},
    {u"nl", u"profilePinUnlockTitle", {""}, u" ontgrendelen"},
    // Portuguese
    {u"pt", u"fullscreen", {}, u"Tela cheia"},
    {u"pt", u"chooseProfile", {}, u"Quem está a ver?"},
    {u"pt", u"syncing", {}, u"Sincronizando…"},
    {u"pt", u"discordPresencePlaying", {}, u"A reproduzir"},
    {u"pt", u"liveBadge", {}, u"AO VIVO"},
    {u"pt", u"justNow", {}, u"agora mesmo"},
    {u"pt", u"yesterday", {}, u"Ontem"},
    {u"pt", u"tomorrow", {}, u"Amanhã"},
    {u"pt", u"oneChannel", {}, u"1 canal"},
    {u"pt", u"noMatchesYetOpenCatalog", {}, u"Ainda sem resultados.\nAbra o Catálogo ou sincronize uma fonte."},
    {u"pt", u"myListSerializdEmptyHelp", {}, u"Link Serializd em Configurações → Integrações e em Sincronizar agora."},
    {u"pt", u"channelCount", {"1"}, u"1 canais"},
    {u"pt", u"channelCount", {"0"}, u"0 canais"},
    {u"pt", u"devicePairPreviewAdded", {"3"}, u"3 será adicionado"},
    {u"pt", u"nSources", {"0"}, u"0 fontes"},
    {u"pt", u"episodeNumber", {"7"}, u"Episódio 7"},
    {u"pt", u"devicePairHostSources", {"2"}, u"Outro dispositivo tem fontes 2"},
    {u"pt", u"downloadNextCount", {"5"}, u"Baixar os próximos 5"},
    {u"pt", u"hoursMinutesLeft", {"1", "5"}, u"faltam 1 h 5 min"},
    {u"pt", u"devicePairSelectedCount", {"0", "12"}, u"0 de 12 selecionados"},
    {u"pt", u"percentWatched", {"80"}, u"80 % assistido"},
    {u"pt", u"downloadingPercent", {"80"}, u"A transferir 80%"},
    {u"pt", u"sourceSyncFetchingM3uBytes", {"12 MB"}, u"A obter M3U… 12 MB"},
    {u"pt", u"nextProgrammeAt", {"21:00", "Jornal"}, u"A seguir 21:00 Jornal"},
    {u"pt", u"nextProgrammeAt", {"21:00", ""}, u"A seguir 21:00 "},
    {u"pt", u"addedSyncingBackground", {"Filmes HD"}, u"Adicionado \"Filmes HD\" — sincronizando em segundo plano"},
    {u"pt", u"deleteFromDevice", {"Filmes HD"}, u"Excluir “Filmes HD” deste dispositivo?"},
    {u"pt", u"updateVersionAvailable", {"2.1.0", "beta", "2.0.3"}, u"KIVO 2.1.0 (beta) está disponível.\nTem 2.0.3."},
    {u"pt", u"sourceSyncPagingLibrary", {"Plex", "120", "2", "5"}, u"A paginar Plex… 120 títulos · biblioteca 2/5"},
    {u"pt", u"categoryHidden", {"Notícias"}, u"Notícias oculta"},
    // Swedish
    {u"sv", u"today", {}, u"Idag"},
    {u"sv", u"yesterday", {}, u"Igår"},
    {u"sv", u"tomorrow", {}, u"Imorgon"},
    {u"sv", u"onNow", {}, u"Just nu"},
    {u"sv", u"justNow", {}, u"just nu"},
    {u"sv", u"sortTitleAz", {}, u"Titel A–Ö"},
    {u"sv", u"loadingEllipsis", {}, u"Läser in…"},
    {u"sv", u"enterCodeOnBetaseries", {}, u"Ange koden på BetaSeries och återvänd sedan hit..."},
    {u"sv", u"noMatchesYetOpenCatalog", {}, u"Inga träffar ännu.\nÖppna Katalog eller synka en källa."},
    {u"sv", u"downloadWifiOnly", {}, u"Ladda ner endast via Wi‑Fi"},
    {u"sv", u"closeToTraySubtitle", {}, u"Behåll KIVO i systemfältet när du stänger fönstret"},
    {u"sv", u"channelCount", {"1"}, u"1 kanaler"},
    {u"sv", u"channelCount", {"0"}, u"0 kanaler"},
    {u"sv", u"foundNProfiles", {"1"}, u"Hittade 1 profiler"},
    {u"sv", u"nSources", {"0"}, u"0 källor"},
    {u"sv", u"devicePairPushConfirmBody", {"3"},
     u"3-källor och deras lösenord kommer att skickas över Wi‑Fi till den andra enheten endast för denna parningssession."},
    {u"sv", u"devicePairPullConfirmBody", {"3"},
     u"3 källor och lösenord kommer att kopieras från den andra enheten över Wi‑Fi endast för denna parningssession."},
    {u"sv", u"episodeNumber", {"12"}, u"Avsnitt 12"},
    {u"sv", u"downloadNextCount", {"5"}, u"Ladda ner nästa 5"},
    {u"sv", u"downloadingPercent", {"42"}, u"Laddar ner 42%"},
    {u"sv", u"percentWatched", {"42"}, u"42 % sett"},
    {u"sv", u"resumeEpisodeProgress", {"Avsnitt 3", "42"}, u"Fortsätt Avsnitt 3 · 42 %"},
    {u"sv", u"hoursMinutesLeft", {"1", "5"}, u"1 tim 5 min kvar"},
    {u"sv", u"devicePairSelectedCount", {"2", "7"}, u"2 av 7 har valts"},
    {u"sv", u"sourceLiveVodCount", {"120", "0"}, u"120 live · 0 VOD"},
    {u"sv", u"daysAgo", {"3"}, u"3 dagar sedan"},
    {u"sv", u"sourceSyncPagingLibrary", {"Plex", "250", "2", "5"}, u"Bläddrar Plex… 250 titlar · bibliotek 2/5"},
    {u"sv", u"categoryHidden", {""}, u" dold"},
    {u"sv", u"nextProgrammeAt", {"21:00", "Nyheter"}, u"Nästa 21:00 Nyheter"},
    {u"sv", u"addedSyncingBackground", {"Sport"}, u"\"Sport\" tillagd — synkar i bakgrunden"},
    {u"sv", u"deleteFromDevice", {"Film"}, u"Ta bort ”Film” från den här enheten?"},
    {u"sv", u"updateVersionAvailable", {"2.4.0", "240", "2.3.1"}, u"KIVO 2.4.0 (240) är tillgänglig.\nDu har 2.3.1."},
    {u"sv", u"discordPresenceEpisodeTitleStatus", {"A", "B", "C"}, u"A · B · C"},
    {u"sv", u"discordPresenceEpisodeStatus", {"A", "B"}, u"A · B"},
    // Polish
    {u"pl", u"liveBadge", {}, u"NA ŻYWO"},
    {u"pl", u"justNow", {}, u"właśnie teraz"},
    {u"pl", u"oneChannel", {}, u"1 kanał"},
    {u"pl", u"waitingForWifi", {}, u"Oczekiwanie na Wi‑Fi"},
    {u"pl", u"noMatchesYetOpenCatalog", {}, u"Brak wyników.\nOtwórz Katalog lub zsynchronizuj źródło."},
    {u"pl", u"channelCount", {"1"}, u"1 kanałów"},
    {u"pl", u"channelCount", {"2"}, u"2 kanałów"},
    {u"pl", u"channelCount", {"5"}, u"5 kanałów"},
    {u"pl", u"preferredContentLanguagesCount", {"1"}, u"1 języki"},
    {u"pl", u"versionsCount", {"5"}, u"5 wersje"},
    {u"pl", u"minutesLeft", {"0"}, u"pozostało 0 min"},
    {u"pl", u"percentWatched", {"0"}, u"obejrzano 0%"},
    {u"pl", u"percentWatched", {"100"}, u"obejrzano 100%"},
    {u"pl", u"nSources", {"0"}, u"0 źródła"},
    {u"pl", u"hoursMinutesLeft", {"1", "5"}, u"pozostało 1 godz. 5 min"},
    {u"pl", u"devicePairSelectedCount", {"1", "1"}, u"Wybrano 1 z 1"},
    {u"pl", u"resultsCount", {"1000"}, u"1000 wyników"},
    {u"pl", u"categoryHidden", {""}, u" ukryta"},
    {u"pl", u"nextProgrammeAt", {"A", "B"}, u"Następnie A B"},
    {u"pl", u"sourceSyncPagingLibrary", {"A", "B", "C", "D"}, u"Stronicowanie A… B tytułów · biblioteka C/D"},
    {u"pl", u"sourceSyncFillingLiveChannelsProgress", {"B", "C"}, u"Uzupełnianie kanałów na żywo… B / C"},
    {u"pl", u"sourceSyncFetchingM3uBytes", {"A"}, u"Pobieranie M3U… A"},
    {u"pl", u"sourceSyncConnectingTo", {"A"}, u"Łączenie z A…"},
    {u"pl", u"updateVersionAvailable", {"A", "B", "C"}, u"KIVO A (B) jest dostępne.\nMasz C."},
    {u"pl", u"discordPresenceEpisodeTitleStatus", {"A", "B", "C"}, u"A · B · C"},
};

// What one table must answer for the source count and for the stored origin phrases. The four
// origin fields hold the translations expected for "Local file", "Direct URL", "Opened magnet" and
// "Opened torrent".
struct LanguageCase {
    const char16_t *language;
    const char16_t *sourceCount;    // nSources of 5
    const char16_t *originLocalFile;
    const char16_t *originDirectUrl;
    const char16_t *originOpenedMagnet;
    const char16_t *originOpenedTorrent;
};

// Drives the three tests that loop over languages, so a language added here gets all their checks.
// Korean, Russian and Turkish are listed although kRows has no rows for them. The language field
// doubles as the code the table must report.
const LanguageCase kLanguages[] = {
    {u"nl", u"5 bronnen", u"Lokaal bestand", u"Directe URL", u"Magnet geopend", u"Torrent geopend"},
    {u"pt", u"5 fontes", u"Ficheiro local", u"URL direta", u"Magnet aberto", u"Torrent aberto"},
    {u"sv", u"5 källor", u"Lokal fil", u"Direkt URL", u"Öppnad magnet", u"Öppnad torrent"},
    {u"pl", u"5 źródła", u"Plik lokalny", u"Bezpośredni URL", u"Otwarto magnet", u"Otwarto torrent"},
    {u"ko", u"소스 5개", u"로컬 파일", u"직접 URL", u"마그넷 열림", u"토렌트 열림"},
    {u"ru", u"5 источника", u"Локальный файл", u"Прямой URL", u"Открыт magnet", u"Открыт торрент"},
    {u"tr", u"5 kaynak", u"Yerel dosya", u"Doğrudan URL", u"Magnet açıldı", u"Torrent açıldı"},
};

} // namespace

TEST(TableSetTwo, FixedRowsAndCompositions) {
    for (const auto &c : kRows) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(c.language));
        const auto text = table.textForKey(QString::fromUtf16(c.key), c.args);
        // Ends the whole test when a key gives no text, because the next line reads the optional
        // and that needs a value. Rows after the failing one are then not checked; a mere
        // difference in text, by contrast, lets the loop go on.
        ASSERT_TRUE(text.has_value()) << QString::fromUtf16(c.key).toStdString();
        EXPECT_EQ(*text, QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.language).toStdString() << " " << QString::fromUtf16(c.key).toStdString();
    }
}

TEST(TableSetTwo, EveryKeyAnswersWithText) {
    // Serves to tell constant keys from those with arguments; its texts are not compared.
    const AppLocalizations english = lookupAppLocalizations(u"en");
    for (const auto &lang : kLanguages) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(lang.language));
        // Confirms that the lookup gave the language asked for, so the checks below read the
        // intended table.
        EXPECT_EQ(table.languageCode(), QString::fromUtf16(lang.language));
        for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
            const QStringView key = AppLocalizations::keyName(i);
            // Asked without arguments, a key that needs some gives no answer. English decides this
            // for all tables, so a constant key that another table fails to answer is caught below
            // instead of being skipped.
            if (!english.textForKey(key))
                continue; // parameterised
            const auto text = table.textForKey(key);
            ASSERT_TRUE(text.has_value()) << key.toString().toStdString();
            // Trimmed first, so a row of nothing but blanks counts as empty too.
            EXPECT_FALSE(text->trimmed().isEmpty()) << key.toString().toStdString();
        }
        // Shared rows and the product name stay as in every table.
        EXPECT_EQ(table.appTitle(), u"KIVO");
        EXPECT_EQ(table.xtreamCodes(), u"Xtream Codes");
        // This row and the next stay in English in all seven tables even though they take an
        // argument, so just the inserted name changes.
        EXPECT_EQ(table.castingTo("TV"), u"Casting to TV");
        EXPECT_EQ(table.searchingSources("Plex"), u"Still checking Plex…");
    }
}

TEST(TableSetTwo, CountsAndArguments) {
    for (const auto &lang : kLanguages) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(lang.language));
        // Names the language in failure messages, as the same checks run for each table.
        const std::string code = QString::fromUtf16(lang.language).toStdString();
        // One form for every count, plain digits, no grouping.
        const QString thousand = table.channelCount(1000);
        // The four digits must stand together, so a form such as "1,000" or "1 000" fails.
        EXPECT_TRUE(thousand.contains(u"1000")) << code;
        // Turns the text for 0 into the one for 1000 and expects no other difference: Dutch "0
        // kanalen" becomes "1000 kanalen". This proves that both counts share one wording. It
        // relies on the row having no other zero, since replace changes each one it finds.
        EXPECT_EQ(table.channelCount(0).replace(QStringLiteral("0"), QStringLiteral("1000")), thousand) << code;
        // A negative count is printed with a plain hyphen as its sign and is not clamped to zero.
        EXPECT_TRUE(table.channelCount(-3).contains(u"-3")) << code;
        // A number and the same number given as text must lead to the same result.
        EXPECT_EQ(table.nItems(12), table.nItems("12")) << code;
        // Arguments have to come through unchanged. A quote, a backslash and a line break would
        // show up any escaping, and "{b}", which looks like a placeholder, would show up a second
        // round of substitution.
        for (const QString &arg : {QStringLiteral("\"q\""), QStringLiteral("{b}"), QStringLiteral("a\\b"),
                                   QStringLiteral("two\nlines")})
            EXPECT_TRUE(table.couldNotAddSource(arg).contains(arg)) << code;
        // This row is made of its arguments and a separator, so one expected text fits all
        // languages.
        EXPECT_EQ(table.discordPresenceEpisodeStatus("S01E02", "x"), u"S01E02 · x") << code;
        // The Fn variants return a callable; calling it must give the same text as the direct
        // method, here with two arguments and on the next line with one.
        EXPECT_EQ(table.discordPresenceEpisodeStatusFn()("S01E02", "x"), u"S01E02 · x") << code;
        EXPECT_EQ(table.trackNumberFn()("3"), table.trackNumber("3")) << code;
    }
}

TEST(TableSetTwo, SourceCountLabelsAndStoredOrigins) {
    for (const auto &lang : kLanguages) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(lang.language));
        const std::string code = QString::fromUtf16(lang.language).toStdString();
        // Exactly one zero means that the number is printed once and that the row's own wording
        // holds none.
        EXPECT_EQ(table.nSources(0).count(u'0'), 1) << code;
        EXPECT_EQ(table.nSources(5), QString::fromUtf16(lang.sourceCount)) << code;
        // The callable form is checked against the fixed text as well, not just against the direct
        // call.
        EXPECT_EQ(table.nSourcesFn()(5), QString::fromUtf16(lang.sourceCount)) << code;
        EXPECT_TRUE(isMultiSourceCountLabel(table, QString::fromUtf16(lang.sourceCount))) << code;
        // Takes a label the table has just made and expects it to be recognised, this time with
        // two digits.
        EXPECT_TRUE(isMultiSourceCountLabel(table, table.nSources(12))) << code;
        // None of the seven tables words its count this way, so an English label must not pass as
        // one of theirs.
        EXPECT_FALSE(isMultiSourceCountLabel(table, u"5 sources")) << code;
        // Text after a valid label spoils the match: "12 bronnen x" is not a count label in Dutch.
        EXPECT_FALSE(isMultiSourceCountLabel(table, table.nSources(12) + QStringLiteral(" x"))) << code;

        // Origins are handed in as English phrases and come back in the table's language, so the
        // English spelling here is the lookup key and must stay as it is whatever the table.
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Local file")), QString::fromUtf16(lang.originLocalFile)) << code;
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Direct URL")), QString::fromUtf16(lang.originDirectUrl)) << code;
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Opened magnet")), QString::fromUtf16(lang.originOpenedMagnet))
            << code;
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Opened torrent")), QString::fromUtf16(lang.originOpenedTorrent))
            << code;
        // Compared with the table's own radio() text, which is why LanguageCase has no column for
        // it.
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Radio")), table.radio()) << code;
    }
}

TEST(TableSetTwo, DutchNumberedRowsIgnoreTheCount) {
    // The region is dropped, so Belgian Dutch is served by the one Dutch table.
    const AppLocalizations nl = lookupAppLocalizations(u"nl-BE");
    EXPECT_EQ(nl.languageCode(), u"nl");
    // Letter case matters: the table writes "bronnen", so a capital B is refused.
    EXPECT_FALSE(isMultiSourceCountLabel(nl, u"12 Bronnen"));
    // The noun without a number is not a count label.
    EXPECT_FALSE(isMultiSourceCountLabel(nl, u"bronnen"));
    EXPECT_FALSE(isMultiSourceCountLabel(nl, u"12 bronnen gevonden"));
    // Blanks around the label are ignored, in contrast to the extra word in the check above.
    EXPECT_TRUE(isMultiSourceCountLabel(nl, u" 12 bronnen "));
}

TEST(TableSetTwo, PolishSourceCountUsesOneFixedForm) {
    const AppLocalizations pl = lookupAppLocalizations(u"pl-PL");
    // Just the opening is compared, enough to show the number followed by the fixed form; the rest
    // of the sentence is left open.
    EXPECT_TRUE(pl.devicePairPushConfirmBodyWithSync(5).startsWith(
        u"5 źródła, hasła i dane uwierzytelniające synchronizacji profilu"));
    // The table writes "źródła" after any number, so this is the one form recognised. The two
    // labels below use other inflections of the noun, which the table does not produce for a
    // source count, and so they are refused.
    EXPECT_TRUE(isMultiSourceCountLabel(pl, u"12 źródła"));
    EXPECT_FALSE(isMultiSourceCountLabel(pl, u"5 źródeł"));
    EXPECT_FALSE(isMultiSourceCountLabel(pl, u"1 źródło"));
}

TEST(TableSetTwo, PortugueseServesEveryRegion) {
    // Brazil, Portugal and Angola share one table, and both the hyphen and the underscore are
    // accepted before the region.
    for (const char16_t *locale : {u"pt", u"pt-BR", u"pt_PT", u"pt-AO"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf16(locale)).languageCode(), u"pt");
    // The label checks run on a table found through a regional name, and the recognised wording is
    // the same as for plain "pt".
    const AppLocalizations pt = lookupAppLocalizations(u"pt-BR");
    EXPECT_TRUE(isMultiSourceCountLabel(pt, u"12 fontes"));
    EXPECT_FALSE(isMultiSourceCountLabel(pt, u"12 Fontes"));
    // Order counts as well: the number has to come before the noun.
    EXPECT_FALSE(isMultiSourceCountLabel(pt, u"fontes 12"));
}
