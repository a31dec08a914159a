// The German, Spanish, French and Italian tables: the rows they fix exactly,
// their typography and the texts they keep equal.
#include "l10n/text_lookup.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The no-break space is given by code point because in source it looks just like a plain space.
// Expected texts are joined from pieces around it, which shows the reader where it sits, and the
// French scan searches for it directly.
constexpr QChar kNbsp(0x00a0);
// A soft hyphen is invisible unless a line breaks at it, so it is named here instead of being
// typed into a literal. The German noGuideEntriesYet row is its one use.
constexpr QChar kSoftHyphen(0x00ad);

// One expected row, checked by expectCases. lang and key point at string literals, so a row owns
// neither. The accented letters in args and expected come from narrow literals that QString reads
// as UTF-8, so this source has to stay UTF-8 encoded.
struct Case {
    const char *lang;
    const char *key;
    // The arguments in the order the key takes them, as strings even where the typed method takes
    // a number: "3", not 3. Constant texts pass an empty list.
    QStringList args;
    // The whole text, compared character by character, so a changed dash, quote or space fails the
    // row.
    QString expected;
};

// Goes the way of the key-name lookup: language code to table, then key and arguments to a text. A
// key the table gives no text for yields a visible marker, so a row with an expected text fails
// with something readable and no empty optional is dereferenced.
QString text(const char *lang, const char *key, const QStringList &args = {}) {
    const auto result = lookupAppLocalizations(QString::fromUtf8(lang)).textForKey(QString::fromUtf8(key), args);
    return result.value_or(QStringLiteral("<no text>"));
}

// The baseline for expectEnglish, and for the typography scans, which leave out texts that equal
// it.
QString english(const char *key, const QStringList &args = {}) { return text("en", key, args); }

// Uses EXPECT rather than ASSERT so that one wrong row does not hide the ones after it. A failure
// is reported at the line inside the loop whichever row caused it, hence the language and key in
// the message.
void expectCases(std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(text(c.lang, c.key, c.args), c.expected) << c.lang << ": " << c.key;
}

// Keys that read the same in each of these tables as in English.
void expectEnglish(const char *lang, std::initializer_list<const char *> keys) {
    // The lookup passes no arguments, so the lists hold constant keys. Equality works in both
    // directions: giving a listed key its own translation, or changing its English text alone,
    // fails here, and in the first case the key has to leave the list.
    for (const char *key : keys)
        EXPECT_EQ(text(lang, key), english(key)) << lang << ": " << key;
}

// Each inner list names keys whose texts must be identical within one language. This fixes the
// equality and not the wording: with {"waiting", "waitingEllipsis"} both may change together, but
// not one alone. Where the wording matters too, the tests pin it with a separate row.
void expectEqualTexts(const char *lang, std::initializer_list<std::initializer_list<const char *>> groups) {
    for (const auto &group : groups) {
        // The first key supplies the reference text, so a group needs at least one key: begin() of
        // an empty list must not be dereferenced.
        const QString first = text(lang, *group.begin());
        // The first key is compared with itself as well, which costs one lookup and keeps the loop
        // plain.
        for (const char *key : group)
            EXPECT_EQ(text(lang, key), first) << lang << ": " << key << " and " << *group.begin();
    }
}

// Every key of every table, constant or with arguments: a non-empty text.
void expectEveryKeyAnswers(const char *lang) {
    // The table is fetched once and kept for the whole scan, instead of going through text(),
    // because the scan needs the optional itself to tell "no text" from a wrong text.
    const AppLocalizations table = lookupAppLocalizations(QString::fromUtf8(lang));
    // Proves the code led to the table meant. If the lookup answered with another language, the
    // rest of the scan would pass or fail for the wrong table. ASSERT leaves only this function;
    // the calling test carries on.
    ASSERT_EQ(table.languageCode(), QString::fromUtf8(lang));
    const AppLocalizations en = lookupAppLocalizations(u"en");
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        // Keys are walked by index and name, so a key added to the tables is scanned without an
        // edit here.
        const QStringView key = AppLocalizations::keyName(i);
        // Declared outside the search loop because the list that English accepts is used again
        // below, for the tested table and for the placeholder count.
        QStringList args;
        // Find the argument count from English: the first list it answers for.
        std::optional<QString> englishText;
        // Tries zero arguments first, then one more each round. For sourceSyncPagingLibrary, which
        // takes four, the rounds n = 0 to 3 give nothing and n = 4 answers with <1> to <4>. Four
        // is the limit, so a key with five arguments needs a higher bound here or it stops at the
        // assertion below.
        for (int n = 0; n <= 4 && !englishText; ++n) {
            // Each round needs exactly n entries. Without the clear, round 2 would still hold <1>
            // from round 1 and pass three arguments.
            args.clear();
            // Numbered placeholders differ from each other, and the angle brackets keep them apart
            // from digits that belong to the text, so a plain 1 in a translation is not counted as
            // the first argument.
            for (int a = 0; a < n; ++a)
                args << QStringLiteral("<%1>").arg(a + 1);
            englishText = en.textForKey(key, args);
        }
        // Reached with an empty optional when none of the lists from zero to four arguments suited
        // the key. Stopping is needed because args then says nothing about how to call the tested
        // table.
        ASSERT_TRUE(englishText) << key.toString().toStdString();
        // The tested table gets the very list English accepted, so it must take the same number of
        // arguments for the key.
        const auto own = table.textForKey(key, args);
        // ASSERT and not EXPECT, since the checks below dereference the optional.
        ASSERT_TRUE(own) << lang << ": " << key.toString().toStdString();
        EXPECT_FALSE(own->isEmpty()) << lang << ": " << key.toString().toStdString();
        // Exactly one occurrence rejects both a dropped and a doubled argument. The order is left
        // free, because languages place arguments differently: a text with <2> before <1> passes.
        // Constant keys have an empty list and skip this loop.
        for (const QString &arg : args)
            EXPECT_EQ(own->count(arg), 1) << lang << ": " << key.toString().toStdString() << " " << arg.toStdString();
    }
}

} // namespace

// Covers the two ways to the German table, a locale name and a resolved interface language, and
// then scans the whole table.
TEST(GermanTable, RegionalLocalesAndOverrideGiveIt) {
    // The bare language and its regional forms must all end at the code "de"; the region does not
    // survive in languageCode().
    for (const char *locale : {"de", "de_DE", "de_AT", "de_CH"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf8(locale)).languageCode(), u"de") << locale;
    // The explicit choice in the first parameter wins over the locale list: "de" is expected
    // although the list offers only French.
    EXPECT_EQ(resolveUiLanguageCode(QStringLiteral("de"), {"fr_FR"}), u"de");
    // With no explicit choice the locale list decides, and de_AT is reduced to its language.
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {"de_AT"}), u"de");
    expectEveryKeyAnswers("de");
}

// Typed methods and key-name rows are checked side by side, so both ways of asking for a text are
// exercised. Numbers that could be swapped differ from each other, as in 1 and 5, so a wrong
// argument order shows up in the text.
TEST(GermanTable, ArgumentsAndWordOrder) {
    const AppLocalizationsDe de;
    // The count does not select a singular form: 1 gives the plural noun too. daysAgo in the next
    // check behaves the same way.
    EXPECT_EQ(de.channelCount(1), u"1 Kanäle");
    EXPECT_EQ(de.daysAgo(QStringLiteral("1")), u"vor 1 Tagen");
    EXPECT_EQ(de.devicePairSelectedCount(1, 5), u"1 von 5 ausgewählt");
    // This text abbreviates with full stops, while minutesLeft below has none after Min. The two
    // are separate entries, and each is fixed as it stands.
    EXPECT_EQ(de.hoursMinutesLeft(1, 5), u"noch 1 Std. 5 Min.");
    EXPECT_EQ(de.minutesLeft(5), u"noch 5 Min");
    EXPECT_EQ(de.addSourceQuestion(QStringLiteral("Plex")), u"Plex hinzufügen?");
    // The German table answers this key with the English wording and only inserts the argument.
    // The same holds for proxyTestFailed in the rows below.
    EXPECT_EQ(de.castingTo(TextValue(QStringLiteral("Wohnzimmer"))), u"Casting to Wohnzimmer");
    // Shows where the three arguments land: the first after the product name, the second in
    // brackets, the third in the second line after the line break.
    EXPECT_EQ(de.updateVersionAvailable(QStringLiteral("2.1"), QStringLiteral("41"), QStringLiteral("2.0")),
              u"KIVO 2.1 (41) ist verfügbar.\nDu hast 2.0.");
    // Single letters without a line break are passed, so the one counted must come from the text
    // itself.
    EXPECT_EQ(de.updateVersionAvailable(u"a"_qs, u"b"_qs, u"c"_qs).count(u'\n'), 1);
    // Rows through the key-name lookup. Near neighbours differ on purpose of exactness:
    // addedSyncingBackground has a long dash after the quoted name and devicePairHostAdded a
    // shorter one, so copying an expected text from one row to the other fails.
    expectCases({
        {"de", "addedToName", {"Favoriten"}, "Zu Favoriten hinzugefügt"},
        {"de", "deleteProfileTitle", {"Anna"}, "Anna löschen?"},
        {"de", "devicePairHostImported", {"3"}, "3-Quellen vom Telefon importiert"},
        {"de", "devicePairPullDone", {"3"}, "3-Quellen auf dieses Gerät gezogen"},
        {"de", "devicePairPushDone", {"3"}, "3-Quellen auf das andere Gerät übertragen"},
        {"de", "downloadNextCount", {"4"}, "Nächste 4 herunterladen"},
        {"de", "downloadSeasonNamed", {"Staffel 2"}, "Staffel 2 herunterladen"},
        {"de", "foundNProfiles", {"2"}, "2 Profile gefunden"},
        {"de", "hoursAgo", {"3"}, "vor 3 Stunden"},
        {"de", "minutesAgo", {"3"}, "vor 3 Minuten"},
        {"de", "installVersion", {"2.1"}, "2.1 installieren"},
        {"de", "letterboxdImportSummary", {"4", "9"}, "4 Watchlist · 9 gesehene/bewertete Filme importiert"},
        {"de", "phoneRemoteChannelTuned", {"42"}, "Auf Kanal 42 umgeschaltet"},
        {"de", "preferLanguageNamed", {"Deutsch"}, "Deutsch bevorzugen"},
        {"de", "profilePinUnlockTitle", {"Anna"}, "Anna entsperren"},
        {"de", "queuedNDownloads", {"6"}, "6 Downloads in Warteschlange"},
        {"de", "removeFontTitle", {"Inter"}, "Inter entfernen?"},
        {"de", "secondsLeft", {"30"}, "noch 30 Sek."},
        {"de", "minutesBehindLive", {"4"}, "4 Min. hinterher"},
        {"de", "minutesShort", {"4"}, "4 Min"},
        {"de", "sourceSyncFetchingLibraries", {"2"}, "2 Mediatheken werden abgerufen…"},
        {"de", "sourceSyncIndexingLiveCategories", {"80", "7"}, "80 Live · 7 Kategorien werden indexiert…"},
        {"de", "sourceSyncLoadedTitlesLibraries", {"500", "3"}, "500 Titel · 3 Mediatheken geladen…"},
        {"de", "sourceSyncPagingLibrary", {"Filme", "120", "2", "5"},
         "Filme wird nachgeladen… 120 Titel · Mediathek 2/5"},
        {"de", "sourceSyncSeededFromBrowse", {"9"}, "9 Titel aus dem Browse übernommen"},
        {"de", "watchLiveChannelSubtitle", {"Das Erste"}, "Das Erste fortsetzen"},
        {"de", "yesterdayStamp", {"20:15"}, "Gestern · 20:15"},
        {"de", "todayStamp", {"20:15"}, "Heute · 20:15"},
        {"de", "tomorrowStamp", {"20:15"}, "Morgen · 20:15"},
        {"de", "lastSyncedAt", {"09:30"}, "Zuletzt synchronisiert um 09:30"},
        {"de", "couldNotAddSource", {"Zeitüberschreitung"}, "Quelle konnte nicht hinzugefügt werden: Zeitüberschreitung"},
        {"de", "downloadFailedWithError", {"E/A"}, "Download fehlgeschlagen — E/A"},
        {"de", "updateCheckFailedWithError", {"offline"}, "Update-Prüfung fehlgeschlagen: offline"},
        {"de", "addedSyncingBackground", {"Plex"}, "„Plex“ hinzugefügt — Sync im Hintergrund"},
        {"de", "devicePairHostAdded", {"Plex"}, "„Plex“ hinzugefügt – Synchronisierung auf diesem Gerät"},
        {"de", "deleteFromDevice", {"Heat"}, "„Heat“ von diesem Gerät löschen?"},
        {"de", "phoneRemoteSearchReceived", {"Tatort"}, "Suche: „Tatort“"},
        {"de", "sourceLiveVodCount", {"3", "4"}, "3 Live · 4 VOD"},
        {"de", "sourceSyncTitlesAndLive", {"3", "4"}, "3 Titel · 4 Live"},
        {"de", "trailerNamed", {"Heat"}, "Heat — Trailer"},
        {"de", "proxyTestFailed", {"timeout"}, "Proxy test failed: timeout"},
    });
}

// Single texts whose spacing, dashes and quotes are easy to lose in an edit come first, then a
// scan over the constant texts.
TEST(GermanTable, Typography) {
    const AppLocalizationsDe de;
    EXPECT_EQ(de.percentWatched(40), u"40 % gesehen");
    EXPECT_EQ(de.downloadingPercent(40), u"Download 40 %");
    // The no-break space keeps number and sign on one line. The other percent texts checked here
    // have a plain space, so the expected value is put together with kNbsp to make the difference
    // visible.
    EXPECT_EQ(de.volumeBoostPercent(150), u"150"_qs + kNbsp + u'%');
    EXPECT_EQ(de.jumpToPercent(), u"Zu 0–90 % springen");
    // Only this fragment is fixed; the rest of the sentence may be reworded without touching the
    // test.
    EXPECT_TRUE(de.removeAfterWatchingSubtitle().contains(u"(~80 % gesehen)"));
    // The soft hyphen sits inside the compound word, between "Programm" and "einträge". On screen
    // the text mostly looks the same without it, but the comparison fails, so retyping the
    // translation by hand breaks this check.
    EXPECT_EQ(de.noGuideEntriesYet(), u"Noch keine Programm"_qs + kSoftHyphen + u"einträge für diesen Kanal."_qs);
    // Ends in a space and three separate full stops, not in the single ellipsis character that
    // other German texts such as sourceSyncFetchingLibraries use.
    EXPECT_EQ(de.enterCodeOnBetaseries(),
              u"Geben Sie den Code auf BetaSeries ein und kehren Sie dann hierher zurück ...");
    EXPECT_TRUE(de.aboutSubtitle().startsWith(u"Kivo – "));
    EXPECT_EQ(de.sleepTimerFired(), u"Sleep-Timer beendet – Wiedergabe angehalten.");
    EXPECT_EQ(de.downloadQueuedSeeLibrary(), u"Download in Warteschlange — siehe Bibliothek → Downloads");
    // Asks for the quoted name exactly once, with its German opening and closing marks, and leaves
    // the rest of the help text free.
    EXPECT_EQ(de.noEpgGroupsMatch().count(u"„Nur Catchup“"), 1);
    EXPECT_EQ(de.sortTitleAz(), u"Titel A–Z");
    EXPECT_TRUE(de.parentalPinHelp().contains(u"4–8-stellige"));
    // U+2011 is a hyphen at which no line may break. It is written by number because it can hardly
    // be told from an ordinary hyphen in an editor.
    EXPECT_TRUE(de.devicePairClientBlurb().startsWith(u"Gleiches Wi"_qs + QChar(0x2011) + u"Fi"_qs));
    // No straight double quote: German quotes are „ and “.
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        // Called without arguments, so keys that need some give an empty optional and are passed
        // over below. Their quotes are covered only where a row above spells them out.
        const auto own = de.textForKey(key);
        // Texts that equal the English one are left out, since the quote rule is for German
        // wording. The pointer from constData() belongs to a temporary that lives until the whole
        // condition is evaluated, long enough for the call.
        if (own && *own != english(key.toUtf8().constData())) {
            EXPECT_FALSE(own->contains(u'"')) << key.toStdString();
        }
    }
}

// Fixes short words exactly, then ties between keys, then the keys that read as in English. The
// three lists overlap, so one changed word can fail in more than one of them.
TEST(GermanTable, FixedWordsAndSharedTexts) {
    // Related keys may use different words: navLibrary is "Mediathek" while searchLibrary says
    // "Bibliothek". A replacement of one word across the table therefore breaks rows here.
    expectCases({
        {"de", "cancel", {}, "Abbrechen"},     {"de", "back", {}, "Zurück"},
        {"de", "clear", {}, "Löschen"},        {"de", "copy", {}, "Kopieren"},
        {"de", "devicePairSelectAll", {}, "Alles auswählen"},
        {"de", "diagnosticsShareLog", {}, "Teilen"},
        {"de", "minimize", {}, "Minimieren"},  {"de", "today", {}, "Heute"},
        {"de", "ok", {}, "OK"},                {"de", "navHome", {}, "Start"},
        {"de", "navLibrary", {}, "Mediathek"}, {"de", "navLive", {}, "Live"},
        {"de", "guide", {}, "Programm"},       {"de", "continueWatching", {}, "Weitersehen"},
        {"de", "sleepTimerOff", {}, "Off"},    {"de", "coverOrientationAuto", {}, "Auto"},
        {"de", "devicePairPortLabel", {}, "Port"},
        {"de", "searchLibrary", {}, "Bibliothek durchsuchen"},
        {"de", "catchupOnly", {}, "Nur Catch-up"},
        {"de", "channelNoCatchupArchive", {}, "Dieser Kanal hat kein Catchup-Archiv"},
        {"de", "tvLiveWatchHint", {}, "← Sender · → zuletzt · ↑↓ umschalten · OK Menü"},
        {"de", "hideCategoryNeedsPin", {},
         "Lege in den Einstellungen eine Jugendschutz-PIN fest, um Kategorien auszublenden."},
        {"de", "setupTrackersBody", {},
         "Verbinde SIMKL, Trakt oder TMDB für Wiedergabefortschritt und reichere Metadaten. Du kannst das später "
         "jederzeit in den Einstellungen tun."},
    });
    // Keys from unrelated places can be tied by one word. "Folgen" serves both episodes and
    // sportsFollow, and discordPresenceCatchup must equal navLibrary, which the row above fixes as
    // "Mediathek". Changing one key of a group means changing the group or splitting it.
    expectEqualTexts("de", {
        {"addASource", "addSource"},
        {"capabilityMediaServers", "proxyRouteMediaServers"},
        {"captions", "subtitles"},
        {"discordPresenceCatchup", "navLibrary"},
        {"discordPresencePlaying", "playing", "settingsPlayback"},
        {"downloadingEllipsis", "syncPhaseDownloading"},
        {"episodes", "sportsFollow"},
        {"myListSourceWatching", "watching"},
        {"nextProgramLabel", "upNext"},
        {"proxyPresetCustom", "sourceFilterCustom"},
        {"waiting", "waitingEllipsis"},
        {"auto", "layoutModeAuto"},
        {"devicePairPinLabel", "parentalPinLabel"},
        {"discordPresenceLive", "live"},
        {"layoutModeTv", "navTv"},
    });
    // The groups above prove only equality. This check and the next pin the word itself, so the
    // keys of a group cannot drift together unnoticed.
    EXPECT_EQ(text("de", "playing"), u"Wiedergabe");
    EXPECT_EQ(text("de", "episodes"), u"Folgen");
    // Some of these are words both languages share, such as radio or version. A key that receives
    // German wording of its own has to be taken off this list in the same change.
    expectEnglish("de", {"audio", "capabilityGuideEpg", "coverOrientationHorizontal", "decoder", "details", "host",
                         "liveBadge", "name", "offline", "openWebsite", "originDownload", "originTorrent",
                         "playerSection", "popular", "port", "proxyAllowDirectFallback",
                         "proxyAllowDirectFallbackSubtitle", "proxyHandshakeFailed", "proxyRouteDownloads",
                         "proxyRouteTorrents", "proxyTestAuthFailed", "proxyTesting", "qualityOriginal", "radio",
                         "scrubber", "setPreferredQuality", "sourceSyncRemote", "sync", "trailer", "trending",
                         "updates", "url", "version", "deinterlaceHelp", "skipAd", "appTitle"});
}

// The table returned by the lookup is not stored in a variable, so the callable must bring along
// whatever it needs to answer in German after that statement has ended.
TEST(GermanTable, BoundCountKeepsItsTable) {
    const auto count = lookupAppLocalizations(u"de").nSourcesFn();
    EXPECT_EQ(count(TextValue(3)), u"3 Quellen");
}

// es_419 has a numeric region, so the lookup must cut off more than two-letter country codes. The
// other names are the bare language and two country forms.
TEST(SpanishTable, RegionalLocalesAndOverrideGiveIt) {
    for (const char *locale : {"es", "es_ES", "es_MX", "es_419"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf8(locale)).languageCode(), u"es") << locale;
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {"es_MX"}), u"es");
    expectEveryKeyAnswers("es");
}

// Word order is fixed key by key, including where the number stands relative to its noun.
TEST(SpanishTable, ArgumentsAndWordOrder) {
    const AppLocalizationsEs es;
    // Checked with 1 and with 40 to show that the noun stays the same for both counts.
    EXPECT_EQ(es.channelCount(1), u"1 canales");
    EXPECT_EQ(es.channelCount(40), u"40 canales");
    EXPECT_EQ(es.devicePairSelectedCount(2, 5), u"2 de 5 seleccionado");
    EXPECT_EQ(es.hoursMinutesLeft(1, 5), u"quedan 1 h 5 min");
    EXPECT_EQ(es.secondsLeft(30), u"quedan 30 s");
    EXPECT_EQ(es.updateVersionAvailable(u"2.1"_qs, u"41"_qs, u"2.0"_qs), u"KIVO 2.1 (41) está disponible.\nTienes 2.0.");
    // Stays in English within the Spanish table. The number and the name are passed as different
    // types, yet both end up as plain text in the sentence.
    EXPECT_EQ(es.resultsSourcesSyncing(5, TextValue(QStringLiteral("Plex"))), u"5 results · Plex still syncing…");
    // The place of the number varies between sibling keys: devicePairPushDone has it after
    // "fuentes", devicePairPullDone before. Three quote styles occur as well: angle quotes in
    // phoneRemoteSearchReceived, curly ones in deleteFromDevice and straight ones in
    // addedSyncingBackground. Each row has to be matched as it stands.
    expectCases({
        {"es", "minutesAgo", {"3"}, "hace 3 minutos"},
        {"es", "daysAgo", {"2"}, "hace 2 días"},
        {"es", "hoursAgo", {"2"}, "hace 2 horas"},
        {"es", "minutesLeft", {"5"}, "5 min restantes"},
        {"es", "minutesBehindLive", {"5"}, "5 min de retraso"},
        {"es", "minutesShort", {"5"}, "5 min"},
        {"es", "queuedNDownloads", {"4"}, "4 descargas en cola"},
        {"es", "devicePairHostSources", {"3"}, "Otro dispositivo tiene fuentes 3"},
        {"es", "devicePairHostImported", {"3"}, "Fuentes 3 importadas desde el teléfono"},
        {"es", "sourcesImported", {"3"}, "Fuentes 3 importadas"},
        {"es", "devicePairPushDone", {"3"}, "Envió fuentes 3 al otro dispositivo"},
        // The sources arrive on this device, as in English.
        {"es", "devicePairPullDone", {"3"}, "Se extrajeron 3 fuentes a este dispositivo"},
        {"es", "devicePairPreviewRemovedHost", {"2"}, "Se eliminará 2 en el otro dispositivo."},
        {"es", "devicePairPreviewRemovedLocal", {"2"}, "2 en este dispositivo se eliminará"},
        {"es", "devicePairPreviewReplaceWarningHost", {"2"},
         "Reemplazar eliminará las fuentes 2 que solo están en el otro dispositivo."},
        {"es", "devicePairPreviewReplaceWarningLocal", {"2"},
         "Reemplazar eliminará 2 fuentes que solo están en este dispositivo."},
        {"es", "devicePairPreviewAdded", {"4"}, "4 será agregado"},
        {"es", "devicePairPreviewUpdated", {"4"}, "4 ya existe y será actualizado"},
        {"es", "devicePairPullConfirmBody", {"2"},
         "Las fuentes y contraseñas de 2 se copiarán desde el otro dispositivo a través de Wi‑Fi solo para esta "
         "sesión de emparejamiento."},
        {"es", "devicePairPushConfirmBody", {"2"},
         "Las fuentes 2 y sus contraseñas se enviarán a través de Wi‑Fi al otro dispositivo solo para esta sesión de "
         "emparejamiento."},
        {"es", "devicePairPushConfirmBodyWithSync", {"2"},
         "2 fuentes, contraseñas y credenciales de sincronización de perfiles se enviarán a través de Wi‑Fi al otro "
         "dispositivo solo para esta sesión de emparejamiento."},
        {"es", "yesterdayStamp", {"21:00"}, "Ayer · 21:00"},
        {"es", "todayStamp", {"21:00"}, "Hoy · 21:00"},
        {"es", "tomorrowStamp", {"21:00"}, "Mañana · 21:00"},
        {"es", "lastSyncedAt", {"9:30"}, "Última sync a las 9:30"},
        {"es", "startsAt", {"9:30"}, "Empieza a las 9:30"},
        {"es", "phoneRemoteChannelUnavailable", {"7"}, "El canal 7 no está en la lista actual — inicia En vivo primero"},
        {"es", "sourceSyncPagingLibrary", {"Cine", "120", "2", "5"}, "Paginando Cine… 120 títulos · biblioteca 2/5"},
        {"es", "addSourceQuestion", {"Plex"}, "¿Añadir Plex?"},
        {"es", "deleteProfileTitle", {"Ana"}, "¿Eliminar Ana?"},
        {"es", "phoneRemoteSearchReceived", {"Casa"}, "Búsqueda: «Casa»"},
        {"es", "deleteFromDevice", {"Roma"}, "¿Eliminar “Roma” de este dispositivo?"},
        {"es", "addedSyncingBackground", {"Plex"}, "Se añadió \"Plex\" — sincronizando en segundo plano"},
        {"es", "devicePairHostAdded", {"Plex"}, "Se agregó \"Plex\": sincronización en este dispositivo"},
        {"es", "sourceLiveVodCount", {"3", "4"}, "3 en vivo · 4 VOD"},
        {"es", "trailerNamed", {"Roma"}, "Roma — Tráiler"},
        {"es", "castingTo", {"Salón"}, "Casting to Salón"},
    });
}

// Spacing before the percent sign differs between entries: percentWatched has a space,
// downloadingPercent none and volumeBoostPercent a no-break space. They cannot be produced by one
// shared format.
TEST(SpanishTable, Typography) {
    const AppLocalizationsEs es;
    EXPECT_EQ(es.percentWatched(40), u"40 % visto");
    EXPECT_EQ(es.downloadingPercent(40), u"Descargando 40%");
    EXPECT_EQ(es.volumeBoostPercent(150), u"150"_qs + kNbsp + u'%');
    EXPECT_EQ(es.resumeEpisodeProgress(u"T1E2"_qs, 30), u"Reanudar T1E2 · 30 %");
    EXPECT_EQ(es.jumpToPercent(), u"Saltar a 0–90 %");
    EXPECT_TRUE(es.removeAfterWatchingSubtitle().contains(u"~80 % visto"));
    // Three separate full stops, whereas the progress texts of this table end in the single
    // ellipsis character.
    EXPECT_EQ(es.enterCodeOnBetaseries(), u"Ingrese el código en BetaSeries, luego regrese aquí...");
    EXPECT_EQ(es.noEpgGroupsMatch(),
              u"Ningún grupo EPG coincide. Prueba otra búsqueda, categoría o desactiva «Solo catchup».");
    EXPECT_EQ(es.rememberLastAudioPickSubtitle(), u"Cambia a “preferido” y guarda ese idioma");
    EXPECT_EQ(es.downloadQueuedSeeLibrary(), u"Descarga en cola — ver Biblioteca → Descargas");
    // Every question opens with ¿; no exclamation marks and no apostrophes.
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        const auto own = es.textForKey(key);
        // Passes over keys that need arguments, and texts equal to English, which would fail below
        // because an English question has no opening mark.
        if (!own || *own == english(key.toUtf8().constData()))
            continue;
        // Looks for the opening mark anywhere in the text, not at its start, so a sentence may
        // come before the question.
        if (own->contains(u'?')) {
            EXPECT_TRUE(own->contains(u'¿')) << key.toStdString();
        }
        // Both the straight and the typographic apostrophe are excluded. Straight double quotes
        // are not part of this check, in contrast to the German scan.
        EXPECT_FALSE(own->contains(u'!') || own->contains(u'\'') || own->contains(u'’')) << key.toStdString();
    }
}

// Keys for the same idea keep separate wordings: live and navLive are "En vivo", liveBadge is the
// same in capitals, and discordPresenceLive is "En directo".
TEST(SpanishTable, FixedWordsAndSharedTexts) {
    expectCases({
        {"es", "ok", {}, "Aceptar"},           {"es", "cancel", {}, "Cancelar"},
        {"es", "back", {}, "Atrás"},           {"es", "copy", {}, "Copiar"},
        {"es", "clear", {}, "Borrar"},         {"es", "devicePairSelectAll", {}, "Seleccionar todo"},
        {"es", "diagnosticsShareLog", {}, "Compartir"},
        {"es", "today", {}, "Hoy"},            {"es", "navSettings", {}, "Ajustes"},
        {"es", "live", {}, "En vivo"},         {"es", "liveBadge", {}, "EN VIVO"},
        {"es", "navLive", {}, "En vivo"},      {"es", "discordPresenceLive", {}, "En directo"},
        {"es", "discordPresenceCatchup", {}, "A la carta"},
        {"es", "discordPresenceCatchupPaused", {}, "A la carta · En pausa"},
        {"es", "jumpToLive", {}, "Ir al directo"},
        {"es", "sleepTimerOff", {}, "Off"},    {"es", "source", {}, "Fuente"},
        {"es", "addSource", {}, "Añadir fuente"},
        {"es", "hideCategoryNeedsPin", {}, "Define un PIN parental en Ajustes para ocultar categorías."},
        {"es", "myListSerializdEmptyHelp", {}, "Enlace Serializd en Configuración → Integraciones, luego Sincronizar ahora."},
        {"es", "setupTrackersBody", {},
         "Conecta SIMKL, Trakt o TMDB para el progreso de visualización y metadatos más completos. Siempre puedes "
         "hacerlo después en Ajustes."},
    });
    // "Fuente" means both a source and a typeface, which is why source equals font and addSource
    // equals addFont. A more specific word for one meaning has to split these pairs.
    expectEqualTexts("es", {
        {"source", "font"},
        {"addSource", "addFont"},
        {"subtitles", "captions"},
        {"now", "onNow"},
        {"capabilityMediaServers", "proxyRouteMediaServers"},
        {"discordPresencePlaying", "playing"},
        {"downloadingEllipsis", "syncPhaseDownloading"},
        {"myListSourceWatching", "watching"},
        {"noTitlesMatchFilters", "myListNoFilterMatches"},
        {"waiting", "waitingEllipsis"},
        {"proxyPresetCustom", "sourceFilterCustom"},
    });
    // Keys whose Spanish entry must equal the English one, found by comparing the two tables and
    // not by a fixed text. Rewording the English entry alone therefore fails here too.
    expectEnglish("es", {"proxyAllowDirectFallback", "proxyAllowDirectFallbackSubtitle", "proxyHandshakeFailed",
                         "proxyTestAuthFailed", "proxyTesting", "popular", "trending", "setPreferredQuality", "url",
                         "myListSourceBetaseriesPlan", "audio", "auto", "catchup", "coverOrientationHorizontal",
                         "coverOrientationVertical", "host", "local", "navTv", "originTorrent", "parentalPinLabel",
                         "proxyRouteTorrents", "qualityOriginal", "radio", "series", "settingsGeneral"});
}

// Five locale names, four of them regional, must reach one French table. The resolver is then
// asked without an explicit choice, so fr_CA alone decides.
TEST(FrenchTable, RegionalLocalesAndOverrideGiveIt) {
    for (const char *locale : {"fr", "fr_FR", "fr_CA", "fr_BE", "fr_CH"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf8(locale)).languageCode(), u"fr") << locale;
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {"fr_CA"}), u"fr");
    expectEveryKeyAnswers("fr");
}

// Besides the word order, these rows carry the French spacing for texts with arguments, because
// the scan in the typography test asks without arguments and never sees them.
TEST(FrenchTable, ArgumentsAndWordOrder) {
    const AppLocalizationsFr fr;
    // As in the Spanish table, 1 and 40 get the same plural noun.
    EXPECT_EQ(fr.channelCount(1), u"1 chaînes");
    EXPECT_EQ(fr.channelCount(40), u"40 chaînes");
    // The bracketed ending covers one and several, so the text does not depend on the count.
    EXPECT_EQ(fr.devicePairSelectedCount(2, 5), u"2 sur 5 sélectionnée(s)");
    EXPECT_EQ(fr.hoursMinutesLeft(1, 5), u"encore 1 h 5 min");
    EXPECT_EQ(fr.secondsLeft(30), u"encore 30 s");
    EXPECT_EQ(fr.updateVersionAvailable(u"2.1"_qs, u"41"_qs, u"2.0"_qs), u"KIVO 2.1 (41) est disponible.\nVous avez 2.0.");
    EXPECT_EQ(fr.resultsSourcesSyncing(5, TextValue(QStringLiteral("Plex"))), u"5 results · Plex still syncing…");
    // Note the space before the colon in couldNotAddSource and before the question mark in
    // addSourceQuestion, and the spaces inside the angle quotes of deleteFromDevice. They are part
    // of the expected text.
    expectCases({
        {"fr", "minutesAgo", {"3"}, "il y a 3 minutes"},
        {"fr", "daysAgo", {"2"}, "il y a 2 jours"},
        {"fr", "hoursAgo", {"2"}, "il y a 2 heures"},
        {"fr", "minutesLeft", {"5"}, "5 min restantes"},
        {"fr", "minutesBehindLive", {"5"}, "5 min de retard"},
        {"fr", "queuedNDownloads", {"4"}, "4 téléchargements en file"},
        {"fr", "downloadNextCount", {"4"}, "Télécharger les 4 suivants"},
        {"fr", "foundNProfiles", {"2"}, "2 profils trouvés"},
        {"fr", "devicePairHostImported", {"3"}, "3 sources importées depuis le téléphone"},
        {"fr", "devicePairPullDone", {"3"}, "3 sources récupérées sur cet appareil"},
        {"fr", "devicePairPushDone", {"3"}, "3 sources envoyées vers l’autre appareil"},
        {"fr", "sourcesImported", {"3"}, "Sources 3 importées"},
        {"fr", "sourceSyncLoadedTitles", {"9"}, "9 titres chargés…"},
        {"fr", "sourceSyncLoadedTitlesLibraries", {"9", "2"}, "9 titres chargés · 2 bibliothèques…"},
        {"fr", "sourceSyncPagedTitles", {"9"}, "9 titres paginés"},
        {"fr", "sourceSyncParsedItems", {"9"}, "9 éléments analysés…"},
        {"fr", "sourceSyncSeededFromBrowse", {"9"}, "9 titres amorcés depuis la navigation"},
        {"fr", "sourceSyncIndexingLive", {"9"}, "Indexation de 9 chaînes live…"},
        {"fr", "sourceSyncTitlesAndLive", {"9", "4"}, "9 titres · 4 live"},
        {"fr", "sourceSyncPagingLibrary", {"Films", "120", "2", "5"},
         "Pagination de Films… 120 titres · bibliothèque 2/5"},
        {"fr", "devicePairPreviewAdded", {"1"}, "1 seront ajoutées"},
        {"fr", "couldNotAddSource", {"délai"}, "Impossible d’ajouter la source : délai"},
        {"fr", "proxyRuntimeFailed", {"IPTV", "refus"}, "Échec du proxy pour IPTV : refus"},
        {"fr", "proxyTestFailed", {"refus"}, "Échec du test du proxy : refus"},
        {"fr", "yesterdayStamp", {"21:00"}, "Hier · 21:00"},
        {"fr", "todayStamp", {"21:00"}, "Aujourd’hui · 21:00"},
        {"fr", "tomorrowStamp", {"21:00"}, "Demain · 21:00"},
        {"fr", "lastSyncedAt", {"9:30"}, "Dernière sync à 9:30"},
        {"fr", "startsAt", {"9:30"}, "Commence à 9:30"},
        {"fr", "phoneRemoteChannelUnavailable", {"7"},
         "La chaîne 7 n’est pas dans la liste actuelle — lancez d’abord le Live"},
        {"fr", "addSourceQuestion", {"Plex"}, "Ajouter Plex ?"},
        {"fr", "addedSyncingBackground", {"Plex"}, "« Plex » ajouté — sync en arrière-plan"},
        {"fr", "deleteFromDevice", {"Amélie"}, "Supprimer « Amélie » de cet appareil ?"},
        {"fr", "phoneRemoteSearchReceived", {"Lupin"}, "Recherche : « Lupin »"},
        {"fr", "sourceLiveVodCount", {"3", "4"}, "3 en direct · 4 VOD"},
        {"fr", "trailerNamed", {"Amélie"}, "Amélie — Bande-annonce"},
        {"fr", "castingTo", {"Salon"}, "Casting to Salon"},
    });
}

// Exact checks for the delicate texts come first. Then a scan holds the constant texts to rules
// with two lists of exceptions, and those lists must be kept in step with the table.
TEST(FrenchTable, Typography) {
    const AppLocalizationsFr fr;
    EXPECT_EQ(fr.percentWatched(40), u"40 % regardé");
    EXPECT_EQ(fr.downloadingPercent(40), u"Téléchargement 40 %");
    EXPECT_EQ(fr.volumeBoostPercent(150), u"150"_qs + kNbsp + u'%');
    // This text and volumeBoostPercent have a no-break space but are not in the exception set
    // below: both take an argument, so the scan does not reach them.
    EXPECT_EQ(fr.sleepTimerMinutes(30), u"30"_qs + kNbsp + u"minutes"_qs);
    EXPECT_EQ(fr.jumpToPercent(), u"Aller à 0–90 %");
    EXPECT_TRUE(fr.removeAfterWatchingSubtitle().contains(u"~80 % vu"));
    EXPECT_EQ(fr.exportSourcesSecretsTitle(), u"Inclure les mots de passe et les jetons"_qs + kNbsp + u'?');
    EXPECT_EQ(fr.exportSecretsPlaintextConfirmTitle(), u"Partager des secrets en clair"_qs + kNbsp + u'?');
    EXPECT_EQ(fr.linkTrackersOnDeviceTitle(), u"Associer des trackers sur cet appareil"_qs + kNbsp + u'?');
    // The no-break space stands before the semicolon, the one place in these checks where it goes
    // with that mark.
    EXPECT_EQ(fr.importSourcesMergeBody(),
              u"Conserve les sources actuelles"_qs + kNbsp +
                  u"; en ajoute de nouveaux et met à jour les identifiants correspondants du fichier."_qs);
    // Wrapping kNbsp in a QString makes the addition build a two-character string, the space
    // followed by the colon, for contains() to find.
    EXPECT_TRUE(fr.aboutSubtitle().contains(QString(kNbsp) + u':'));
    EXPECT_TRUE(fr.linkTrackersOnDeviceBody().contains(QString(kNbsp) + u':'));
    EXPECT_EQ(fr.noEpgGroupsMatch().count(u"« Catchup uniquement »"), 1);
    EXPECT_EQ(fr.downloadNewEpisodesMyListSubtitle(),
              u"Après une sync de source, met en file les nouveaux épisodes des séries de Ma liste. La 1re sync ne "
              u"fait que baseliner.");
    // The same no-break hyphen as in the German Wi-Fi text, built by code point so that it is not
    // mistaken for an ordinary one.
    const QString ciDessous = u"ci"_qs + QChar(0x2011) + u"dessous"_qs;
    // The three texts are held as strings in the list for as long as the loop runs, so the
    // reference stays valid.
    for (const QString &t : {fr.devicePairEmulatorHelp(), fr.devicePairHostHelp(), fr.tmdbHelpBody()})
        EXPECT_TRUE(t.contains(ciDessous)) << t.toStdString();
    // High punctuation takes a space before it (plain, or no-break in the few texts above); the
    // straight apostrophe and no-break space stay in their listed texts; no exclamation mark.
    const QSet<QString> straightApostrophe = {
        "accessToken", "appKey", "channelNoCatchupArchive", "copyUrl", "epgCatchupAfterLiveSync",
        "filterEpgByCategory", "justNow", "noProfilesOnTargetYet", "queued", "registerTraktApiApp",
        "removeFromHistory", "requiredForEnrichment", "restoreSourcesHistoryBlurb", "searchEpgHint", "tmdbDisclaimer"};
    // The complete set of constant French texts with a no-break space. Each of the six is also
    // checked on its own above, so a changed entry usually shows up in both places.
    const QSet<QString> noBreakSpace = {
        "exportSecretsPlaintextConfirmTitle", "exportSourcesSecretsTitle", "linkTrackersOnDeviceTitle",
        "linkTrackersOnDeviceBody", "aboutSubtitle", "importSourcesMergeBody"};
    // A colon in a link prefix is not punctuation and has no space before it. The first
    // alternative removes an address up to the next whitespace, including marks glued to its end;
    // the other two remove only the prefix itself.
    const QRegularExpression schemes(QStringLiteral("https?://\\S*|http\\(s\\)://|magnet:"));
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        const auto own = fr.textForKey(key);
        // Keys that need arguments have no text here, and texts equal to English follow English
        // spacing, so neither is held to the French rules.
        if (!own || *own == english(key.toUtf8().constData()))
            continue;
        // Compares two yes-or-no answers, so it fails both ways: when an unlisted text gains a
        // straight apostrophe and when a listed one loses it. Correcting a listed translation
        // means removing its key from the set as well.
        EXPECT_EQ(own->contains(u'\''), straightApostrophe.contains(key)) << key.toStdString();
        // Works both ways like the line above, so the no-break space can neither spread to other
        // constant texts nor vanish from the six listed.
        EXPECT_EQ(own->contains(kNbsp), noBreakSpace.contains(key)) << key.toStdString();
        EXPECT_FALSE(own->contains(u'!') || own->contains(u'"')) << key.toStdString();
        // remove() changes the string it is called on, so it works on a copy and the table's
        // answer stays as it was.
        const QString plain = QString(*own).remove(schemes);
        // Goes by index because the rule concerns the character before the mark. In a text
        // starting "Recherche : " the colon is at index 10 and passes because index 9 is a space.
        for (qsizetype at = 0; at < plain.size(); ++at) {
            if (plain[at] == u':' || plain[at] == u'?' || plain[at] == u';') {
                // The test for at > 0 has to come first: it keeps index -1 from being read and
                // makes a text that begins with such a mark fail.
                EXPECT_TRUE(at > 0 && (plain[at - 1] == u' ' || plain[at - 1] == kNbsp)) << key.toStdString();
            }
        }
    }
}

// Several French words exist for one idea and are fixed per key: catchup is "Rattrapage" but
// discordPresenceCatchup is "Replay". navSettings says "Réglages" while myListSerializdEmptyHelp
// refers to "Paramètres".
TEST(FrenchTable, FixedWordsAndSharedTexts) {
    expectCases({
        {"fr", "ok", {}, "OK"},               {"fr", "cancel", {}, "Annuler"},
        {"fr", "back", {}, "Retour"},         {"fr", "copy", {}, "Copier"},
        {"fr", "devicePairSelectAll", {}, "Tout sélectionner"},
        {"fr", "diagnosticsShareLog", {}, "Partager"},
        {"fr", "minimize", {}, "Réduire"},    {"fr", "navSettings", {}, "Réglages"},
        {"fr", "live", {}, "Direct"},         {"fr", "liveBadge", {}, "DIRECT"},
        {"fr", "navLive", {}, "Direct"},      {"fr", "catchup", {}, "Rattrapage"},
        {"fr", "discordPresenceCatchup", {}, "Replay"},
        {"fr", "discordPresenceCatchupPaused", {}, "Replay · En pause"},
        {"fr", "sleepTimerOff", {}, "Désactivé"},
        {"fr", "coverOrientationAuto", {}, "Auto"},
        {"fr", "devicePairPortLabel", {}, "Port"},
        {"fr", "proxyTesting", {}, "Test du proxy…"},
        {"fr", "popular", {}, "Populaires"},  {"fr", "trending", {}, "Tendances"},
        {"fr", "showMusicTab", {}, "Afficher l’onglet Musique"},
        {"fr", "hideCategoryNeedsPin", {}, "Définissez un code parental dans Réglages pour masquer des catégories."},
        {"fr", "myListSerializdEmptyHelp", {},
         "Liez Serializd sous Paramètres → Intégrations, puis Synchronisez maintenant."},
        {"fr", "setupTrackersBody", {},
         "Connectez SIMKL, Trakt ou TMDB pour la progression de visionnage et des métadonnées plus riches. Vous "
         "pourrez toujours le faire plus tard dans les réglages."},
    });
    // The first group ties a button, a state and a settings title to one word, and the check after
    // the list fixes that word as "Lecture". A verb form for play alone would have to take it out
    // of the group.
    expectEqualTexts("fr", {
        {"play", "playing", "discordPresencePlaying", "settingsPlayback"},
        {"addSource", "addASource"},
        {"quality", "setPreferredQuality"},
        {"resume", "jumpBackIn"},
        {"subtitles", "captions"},
        {"favorite", "favorited"},
        {"doneReordering", "ended"},
        {"downloadingEllipsis", "syncPhaseDownloading"},
        {"signingIn", "sourceSyncConnecting"},
        {"syncPhaseUploading", "phoneRemoteSending"},
        {"myListSourceWatching", "watching"},
        {"noTitlesMatchFilters", "myListNoFilterMatches"},
        {"waiting", "waitingEllipsis"},
        {"proxyPresetCustom", "sourceFilterCustom"},
        {"sleepTimerOff", "off"},
    });
    EXPECT_EQ(text("fr", "settingsPlayback"), u"Lecture");
    // Compared by hand because expectEqualTexts passes no arguments. The same name goes to both
    // keys, so only the wording around it can differ.
    EXPECT_EQ(text("fr", "deleteProfileTitle", {"Inter"}), text("fr", "removeFontTitle", {"Inter"}));
    // Many entries are words French shares with English, such as pause or volume. The ok key is
    // held from two sides: by this list and by the exact "OK" in the rows above.
    expectEnglish("fr", {"audio", "auto", "capabilityGuideEpg", "collection", "collections",
                         "coverOrientationHorizontal", "coverOrientationVertical", "guide", "local", "navTv", "ok",
                         "originTorrent", "parentalPinLabel", "pause", "port", "proxyRouteTorrents", "qualityOriginal",
                         "radio", "scrubModeProgramme", "settingsDiagnostics", "source", "sources", "sportsTitle",
                         "style", "sync", "url", "version", "volume"});
}

// Three locale names lead to the Italian table. The resolver check gives an explicit choice
// against a German locale list, so the choice has to win.
TEST(ItalianTable, RegionalLocalesAndOverrideGiveIt) {
    for (const char *locale : {"it", "it_IT", "it_CH"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf8(locale)).languageCode(), u"it") << locale;
    EXPECT_EQ(resolveUiLanguageCode(QStringLiteral("it"), {"de_DE"}), u"it");
    expectEveryKeyAnswers("it");
}

// Fixes the Italian wording through the typed methods first and then by key name, with arguments
// that stay recognisable in the result.
TEST(ItalianTable, ArgumentsAndWordOrder) {
    const AppLocalizationsIt it;
    EXPECT_EQ(it.channelCount(1), u"1 canali");
    EXPECT_EQ(it.channelCount(40), u"40 canali");
    EXPECT_EQ(it.devicePairSelectedCount(2, 5), u"2 di 5 selezionato");
    EXPECT_EQ(it.hoursMinutesLeft(1, 5), u"ancora 1 h 5 min");
    EXPECT_EQ(it.secondsLeft(30), u"ancora 30 s");
    EXPECT_EQ(it.updateVersionAvailable(u"2.1"_qs, u"41"_qs, u"2.0"_qs), u"KIVO 2.1 (41) è disponibile.\nHai 2.0.");
    // The number may follow the noun, as in devicePairHostSources, or stand well after it, as in
    // devicePairPullConfirmBody, where 2 comes after "password". The placeholder scan accepts
    // either position; only these rows hold it in place.
    expectCases({
        {"it", "devicePairHostSources", {"3"}, "L’altro dispositivo ha sorgenti 3"},
        {"it", "devicePairPreviewAdded", {"3"}, "Verrà aggiunto 3"},
        {"it", "devicePairPullConfirmBody", {"2"},
         "Le fonti e le password 2 verranno copiate dall’altro dispositivo su Wi‑Fi solo per questa sessione di "
         "abbinamento."},
        {"it", "devicePairPushConfirmBody", {"2"},
         "Le fonti 2 e le relative password verranno inviate tramite Wi‑Fi all’altro dispositivo solo per questa "
         "sessione di accoppiamento."},
        {"it", "queuedNDownloads", {"4"}, "4 download in coda"},
        {"it", "minutesLeft", {"5"}, "5 min rimasti"},
        {"it", "daysAgo", {"2"}, "2 giorni fa"},
        {"it", "hoursAgo", {"2"}, "2 ore fa"},
        {"it", "yesterdayStamp", {"21:00"}, "Ieri · 21:00"},
        {"it", "todayStamp", {"21:00"}, "Oggi · 21:00"},
        {"it", "tomorrowStamp", {"21:00"}, "Domani · 21:00"},
        {"it", "phoneRemoteChannelUnavailable", {"7"}, "Il canale 7 non è nell’elenco attuale — avvia prima Live"},
        {"it", "sourceSyncPagingLibrary", {"Film", "120", "2", "5"}, "Paginazione Film… 120 titoli · libreria 2/5"},
        {"it", "addSourceQuestion", {"Plex"}, "Aggiungere Plex?"},
        {"it", "deleteProfileTitle", {"Anna"}, "Eliminare Anna?"},
        {"it", "phoneRemoteSearchReceived", {"Gomorra"}, "Ricerca: «Gomorra»"},
        {"it", "deleteFromDevice", {"Gomorra"}, "Eliminare “Gomorra” da questo dispositivo?"},
        {"it", "addedSyncingBackground", {"Plex"}, "Aggiunto \"Plex\" — sincronizzazione in background"},
        {"it", "devicePairHostAdded", {"Plex"}, "Aggiunto \"Plex\": sincronizzazione su questo dispositivo"},
        {"it", "castingTo", {"Salotto"}, "Casting to Salotto"},
        {"it", "trailerNamed", {"Gomorra"}, "Gomorra — Trailer"},
        {"it", "sourceLiveVodCount", {"3", "4"}, "3 live · 4 VOD"},
        {"it", "discordPresenceEpisodeStatus", {"S1E2", "In pausa"}, "S1E2 · In pausa"},
    });
}

// Percent signs again differ by entry: percentWatched and resumeEpisodeProgress have a space
// before the sign, downloadingPercent and jumpToPercent have none.
TEST(ItalianTable, Typography) {
    const AppLocalizationsIt it;
    EXPECT_EQ(it.percentWatched(40), u"40 % visto");
    EXPECT_EQ(it.downloadingPercent(40), u"Download 40%");
    // No space at all here, while the German, Spanish and French tables put a no-break space in
    // the same text. A change made across the languages has to leave this one out.
    EXPECT_EQ(it.volumeBoostPercent(150), u"150%");
    EXPECT_EQ(it.jumpToPercent(), u"Vai a 0–90%");
    EXPECT_EQ(it.resumeEpisodeProgress(u"S1E2"_qs, 30), u"Riprendi S1E2 · 30 %");
    EXPECT_TRUE(it.removeAfterWatchingSubtitle().contains(u"~80 %"));
    EXPECT_EQ(it.noEpgGroupsMatch(),
              u"Nessun gruppo EPG corrisponde. Prova un’altra ricerca, categoria o disattiva «Solo catchup».");
    EXPECT_EQ(it.rememberLastAudioPickSubtitle(), u"Passa a “preferito” e salva quella lingua");
    EXPECT_EQ(it.downloadQueuedSeeLibrary(), u"Download in coda — vedi Libreria → Download");
    // The straight apostrophe only where it is kept; everywhere else the typographic one.
    const QSet<QString> straightApostrophe = {"searchEpgHint", "requiredForEnrichment", "pickDifferentTarget",
                                              "watchFromStart", "registerTraktApiApp"};
    // The scan asks without arguments, so addedSyncingBackground and other texts that take some
    // are held only by the exact rows in the test before.
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        const auto own = it.textForKey(key);
        if (!own || *own == english(key.toUtf8().constData()))
            continue;
        // The set must match the table exactly: a listed key without a straight apostrophe fails
        // just like an unlisted key with one.
        EXPECT_EQ(own->contains(u'\''), straightApostrophe.contains(key)) << key.toStdString();
        // Rules out three separate full stops in constant texts; the single ellipsis character is
        // a different character and passes. German and Spanish each keep a text with the three
        // stops, so this rule is not shared with them.
        EXPECT_FALSE(own->contains(u"...")) << key.toStdString();
    }
}

// Words and phrases fixed one by one. devicePairShowQr speaks of "abbinamento" and
// devicePairEmulatorTitle of "Associazione", so related texts cannot be derived from each other.
TEST(ItalianTable, FixedWordsAndSharedTexts) {
    expectCases({
        {"it", "navHome", {}, "Home"},          {"it", "navLibrary", {}, "Libreria"},
        {"it", "navSettings", {}, "Impostazioni"},
        {"it", "live", {}, "Live"},             {"it", "watchLive", {}, "Guarda in diretta"},
        {"it", "catchup", {}, "Catchup"},       {"it", "playCatchup", {}, "Riproduci catchup"},
        {"it", "discordPresenceCatchup", {}, "Replay"},
        {"it", "discordPresenceCatchupPaused", {}, "Replay · In pausa"},
        {"it", "importSourcesTitle", {}, "Importa fonti"},
        {"it", "importSources", {}, "Importa fonti"},
        {"it", "devicePairShowQr", {}, "Mostra abbinamento QR"},
        {"it", "devicePairEmulatorTitle", {}, "Associazione dell’emulatore"},
        {"it", "sleepTimerOff", {}, "Off"},     {"it", "coverOrientationAuto", {}, "Auto"},
        {"it", "recordFromArchive", {}, "Registra dall’archivio"},
        {"it", "catchupUnavailable", {}, "Il catchup non è disponibile per questo programma."},
    });
    // Some groups join with other lists: originDownload must also equal its English text below, so
    // proxyRouteDownloads is bound to that English word too.
    expectEqualTexts("it", {
        {"subtitles", "captions"},
        {"resume", "jumpBackIn"},
        {"nowPlaying", "discordPresencePlaying", "playing"},
        {"loadingEllipsis", "syncPhaseUploading"},
        {"waiting", "waitingEllipsis"},
        {"myListSourceWatching", "watching"},
        {"noTitlesMatchFilters", "myListNoFilterMatches"},
        {"proxyPresetCustom", "sourceFilterCustom"},
        {"nextProgramLabel", "after"},
        {"doneReordering", "end"},
        {"originDownload", "proxyRouteDownloads"},
        {"movie", "movies"},
    });
    EXPECT_EQ(text("it", "subtitles"), u"Sottotitoli");
    // live, catchup, navHome and sleepTimer-style loan words need care: the first three are also
    // fixed exactly above, so their English and Italian entries can only change together with both
    // lists.
    expectEnglish("it", {"proxyAllowDirectFallback", "proxyHandshakeFailed", "proxyTestOk", "popular", "trending",
                         "setPreferredQuality", "url", "audio", "auto", "cast", "catchup", "decoder", "host", "live",
                         "liveBadge", "myListSourceSerializdWatchlist", "navHome", "navTv", "offline", "ok",
                         "originDownload", "originTorrent", "parentalPinLabel", "password", "pictureInPicture",
                         "playerSection", "radio", "scrubber", "scrubModeTimeline", "sourceLocationFile", "trailer",
                         "volume"});
}

// Guards against a callable that looks up the current language when it is called. It is bound to
// German first, then the variable for the current table is set to French and overwritten with
// Italian, and German must come out each time.
TEST(EuropeanTables, BoundCallableKeepsItsTableAfterALanguageSwitch) {
    auto count = lookupAppLocalizations(u"de").nSourcesFn();
    // A separate variable stands for the language in use. Its own answers are checked as well,
    // which proves that the switch took place before the old callable is asked again.
    AppLocalizations current = lookupAppLocalizations(u"fr");
    EXPECT_EQ(current.nSources(TextValue(3)), u"3 sources");
    EXPECT_EQ(count(TextValue(3)), u"3 Quellen");
    // Overwrites the same object instead of creating a new one, so a callable that depended on the
    // current table would now answer in Italian.
    current = lookupAppLocalizations(u"it");
    EXPECT_EQ(current.nSources(TextValue(3)), u"3 sorgenti");
    EXPECT_EQ(count(TextValue(3)), u"3 Quellen");
}
