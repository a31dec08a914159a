// Korean, Russian and Turkish tables: fixed rows, argument order, count forms
// and the typography every row of them keeps.
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// One expected text. Arguments are strings even where they stand for counts, and an empty list
// marks a key that takes none.
struct KoRuTrRow {
    const char *language;
    const char *key;
    QStringList args;
    const char16_t *expected;
};

// Expected texts are compared character for character, so odd spacing and punctuation are part of
// the check. Rows with an empty argument show that the blank next to it survives, as in " 숨김".
// Rows with two different numbers pin the argument order: devicePairSelectedCount with 2 and 5
// gives "5 중 2 선택됨" in Korean, with the second argument first, but "Выбрано 2 из 5" in Russian.
// Large counts such as 12000 show that digits are not grouped.
const KoRuTrRow kFixedRows[] = {
    // Korean: one form for every count, the counted noun before or after the number.
    {"ko", "channelCount", {"0"}, u"채널 0개"},
    {"ko", "channelCount", {"1000"}, u"채널 1000개"},
    {"ko", "oneChannel", {}, u"채널 1개"},
    {"ko", "queuedNDownloads", {"1"}, u"1개 다운로드가 대기열에 추가됨"},
    {"ko", "queuedOneDownload", {}, u"1개 다운로드가 대기열에 추가됨"},
    {"ko", "foundNProfiles", {"1"}, u"1개의 프로필을 찾았습니다"},
    {"ko", "foundOneProfile", {}, u"프로필을 찾았습니다"},
    {"ko", "minutesLeft", {"0"}, u"0분 남음"},
    {"ko", "devicePairPreviewAdded", {"3"}, u"3이(가) 추가됩니다"},
    {"ko", "episodeNumber", {"7"}, u"에피소드 7"},
    {"ko", "nAvailableOffline", {"2"}, u"오프라인 사용 가능 2"},
    {"ko", "myListCountFavorites", {"3", "0"}, u"내 목록 3 · 즐겨찾기 채널 0"},
    {"ko", "devicePairSelectedCount", {"2", "5"}, u"5 중 2 선택됨"},
    {"ko", "devicePairSelectedCount", {"3", "10"}, u"10 중 3 선택됨"},
    {"ko", "hoursMinutesLeft", {"1", "5"}, u"1시간 5분 남음"},
    {"ko",
     "sourceSyncPagingLibrary",
     {"Plex", "1200", "2", "5"},
     u"Plex 페이지 로드 중… 타이틀 1200개 · 라이브러리 2/5"},
    {"ko", "categoryHidden", {""}, u" 숨김"},
    {"ko", "sourceSyncFetchingM3uBytes", {""}, u"M3U 가져오는 중… "},
    {"ko", "nextProgrammeAt", {"A", "B"}, u"다음 A B"},
    {"ko", "addSourceQuestion", {""}, u"을(를) 추가할까요?"},
    {"ko", "deleteFromDevice", {"영화"}, u"이 기기에서 “영화”을(를) 삭제할까요?"},
    {"ko",
     "updateVersionAvailable",
     {"2.1.0", "210", "2.0.9"},
     u"KIVO 2.1.0(210)을(를) 사용할 수 있습니다.\n현재: 2.0.9."},
    {"ko", "noMatchesYetOpenCatalog", {}, u"결과가 없습니다.\n카탈로그를 열거나 소스를 동기화하세요."},
    {"ko", "addedSyncingBackground", {"News"}, u"\"News\" 추가됨 — 백그라운드에서 동기화 중"},
    {"ko", "phoneRemoteSearchReceived", {"News"}, u"검색: “News”"},
    {"ko", "chooseProfile", {}, u"누가 시청하나요?"},
    {"ko", "continueWatching", {}, u"이어보기"},
    {"ko", "liveBadge", {}, u"실시간"},
    {"ko", "pictureInPicture", {}, u"화면 속 화면"},
    {"ko", "proxyRouteMediaServersSubtitle", {}, u"Jellyfin, Emby, Plex"},
    {"ko",
     "googleClientIdMissing",
     {},
     u"Google OAuth 클라이언트 ID를 추가하거나 -DKIVO_GOOGLE_OAUTH_CLIENT_ID=… 로 빌드하세요"},
    {"ko", "castingTo", {""}, u"Casting to "},
    // Russian: fixed count forms, guillemets around names, short units.
    {"ru", "channelCount", {"1"}, u"1 каналов"},
    {"ru", "channelCount", {"2"}, u"2 каналов"},
    {"ru", "channelCount", {"0"}, u"0 каналов"},
    {"ru", "nSources", {"1"}, u"1 источника"},
    {"ru", "nSources", {"2"}, u"2 источника"},
    {"ru", "versionsCount", {"1"}, u"1 версии"},
    {"ru", "preferredContentLanguagesCount", {"5"}, u"5 языка"},
    {"ru", "minutesAgo", {"1"}, u"1 минут назад"},
    {"ru", "daysAgo", {"2"}, u"2 дней назад"},
    {"ru", "queuedOneDownload", {}, u"1 загрузка в очереди"},
    {"ru", "foundOneProfile", {}, u"Найден профиль"},
    {"ru", "foundNProfiles", {"3"}, u"Найдено профилей: 3"},
    {"ru", "hoursMinutesLeft", {"1", "5"}, u"осталось 1 ч 5 мин"},
    {"ru", "devicePairSelectedCount", {"2", "5"}, u"Выбрано 2 из 5"},
    {"ru", "sourceLiveVodCount", {"120", "340"}, u"120 эфир · 340 VOD"},
    {"ru", "resultsCount", {"5"}, u"5 результатов"},
    {"ru", "resultsCount", {"12000"}, u"12000 результатов"},
    {"ru", "episodeNumber", {"5"}, u"Серия 5"},
    {"ru", "downloadingPercent", {"5"}, u"Загрузка 5%"},
    {"ru", "addedToName", {""}, u"Добавлено в "},
    {"ru", "addedSyncingBackground", {"Спорт"}, u"Добавлено «Спорт» — синхронизация в фоне"},
    {"ru", "devicePairHostAdded", {"Спорт"}, u"Добавлен \"Спорт\" — синхронизация на этом устройстве."},
    {"ru", "updateVersionAvailable", {"A", "B", "C"}, u"Доступен KIVO A (B).\nУ вас C."},
    {"ru",
     "noMatchesYetOpenCatalog",
     {},
     u"Пока нет совпадений.\nОткройте Каталог или синхронизируйте источник."},
    {"ru", "devicePairDirectionTitle", {}, u"Что ты хочешь делать?"},
    {"ru", "liveBadge", {}, u"ПРЯМОЙ ЭФИР"},
    {"ru", "navTv", {}, u"ТВ"},
    {"ru", "catchup", {}, u"Архив"},
    {"ru", "justNow", {}, u"только что"},
    {"ru", "discordRichPresenceToggle", {}, u"Discord Богатое присутствие"},
    {"ru", "customJsonCatalog", {}, u"Свой JSON‑каталог"},
    {"ru", "addAsJsonCatalog", {}, u"Добавить как JSON-каталог"},
    {"ru", "tvLiveWatchHintPhone", {}, u"← каналы · → недавние · ↑↓ перекл. · OK меню"},
    {"ru",
     "noSourcesYet",
     {},
     u"Источников пока нет. Добавьте Plex, Jellyfin, Emby, Xtream / M3U или JSON‑каталог."},
    // Turkish: the count before a singular noun, the percent sign before the number.
    {"tr", "channelCount", {"1"}, u"1 kanal"},
    {"tr", "oneChannel", {}, u"1 kanal"},
    {"tr", "channelCount", {"25"}, u"25 kanal"},
    {"tr", "queuedNDownloads", {"1"}, u"1 indirme sıraya alındı"},
    {"tr", "queuedOneDownload", {}, u"1 indirme sıraya alındı"},
    {"tr", "foundNProfiles", {"1"}, u"1 profil bulundu"},
    {"tr", "foundOneProfile", {}, u"Bir profil bulundu"},
    {"tr", "percentWatched", {"100"}, u"%100 izlendi"},
    {"tr", "volumeBoostPercent", {"150"}, u"%150"},
    {"tr", "downloadingPercent", {"7"}, u"İndiriliyor %7"},
    {"tr", "hoursMinutesLeft", {"0", "5"}, u"0 sa 5 dk kaldı"},
    {"tr", "devicePairSelectedCount", {"0", "3"}, u"0 / 3 seçildi"},
    {"tr", "nextProgrammeAt", {"21:00", "Haberler"}, u"Sonraki 21:00 Haberler"},
    {"tr", "categoryHidden", {""}, u" gizlendi"},
    {"tr",
     "sourceSyncPagingLibrary",
     {"Filmler", "350", "2", "5"},
     u"Filmler sayfalanıyor… 350 başlık · kitaplık 2/5"},
    {"tr",
     "updateVersionAvailable",
     {"1.4.0", "140", "1.3.2"},
     u"KIVO 1.4.0 (140) mevcut.\nSizde 1.3.2 var."},
    {"tr", "noMatchesYetOpenCatalog", {}, u"Henüz eşleşme yok.\nKatalog’u açın veya kaynak eşitleyin."},
    {"tr", "addSourceQuestion", {"Plex"}, u"Plex eklensin mi?"},
    {"tr", "resumeEpisodeProgress", {"S01E03", "40"}, u"Sürdür S01E03 · %40"},
    {"tr", "liveBadge", {}, u"CANLI"},
    {"tr", "catchup", {}, u"Catchup"},
    {"tr", "discordPresenceCatchup", {}, u"Kaçırılanlar"},
    {"tr", "closeToTraySubtitle", {}, u"Pencereyi kapatınca KIVO’yi bildirim alanında tut"},
    {"tr", "accessToken", {}, u"Erişim token'ı"},
    {"tr", "rememberLastAudioPickSubtitle", {}, u"“Tercih edilen”e geçer ve dili kaydeder"},
    {"tr", "devicePairPushConfirmTitle", {}, u"Kaynakları itmek mi?"},
    {"tr", "resultsSearching", {"3"}, u"3 sonuç · aranıyor…"},
    // The sources left alone by a transfer, not people.
    {"tr", "devicePairPreviewKept", {"4"}, u"4 diğer kaynak değişmeden kalıyor"},
};

// Looks the language up anew and asks for the key by name. When the table has no answer for that
// key and those arguments, the placeholder text is returned, so the caller's comparison fails with
// a readable message instead of reading an empty optional.
QString textOf(const char *language, const char *key, const QStringList &args = {}) {
    return lookupAppLocalizations(QString::fromLatin1(language))
        .textForKey(QString::fromLatin1(key), args)
        .value_or(QStringLiteral("<no text>"));
}

// Every row of a table with its arguments filled by "{n}" markers.
QList<std::pair<QString, QString>> allRows(const char *language) {
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(language));
    QList<std::pair<QString, QString>> rows;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QStringView key = AppLocalizations::keyName(i);
        // Starts empty for each key and gains one marker per failed attempt.
        QStringList args;
        // The number of arguments a key takes is not known here, so it is found by trying 0, 1, 2
        // and so on up to 4. For Korean devicePairSelectedCount the tries with none and with {1}
        // give nothing; with {1} and {2} the row answers "{2} 중 {1} 선택됨". A key that needs more
        // than four arguments would be left out without notice, so raise the limit if one is
        // added.
        for (int n = 0; n <= 4; ++n) {
            if (const auto text = table.textForKey(key, args)) {
                rows.append({key.toString(), *text});
                // Stops at the first number of arguments that gets an answer, so a key appears at
                // most once in the result.
                break;
            }
            args << QStringLiteral("{%1}").arg(n + 1);
        }
    }
    return rows;
}

// Keys whose row reads as in English in every other table: the shared rows,
// names and codes.
QSet<QString> rowsKeptInEnglishEverywhere() {
    // Starts from all English keys and strikes out each one that some other table words
    // differently. As arguments appear as markers, a row that just moves an argument counts as
    // different too.
    QHash<QString, QString> english;
    for (const auto &[key, text] : allRows("en"))
        english.insert(key, text);
    QSet<QString> kept(english.keyBegin(), english.keyEnd());
    // Korean, Russian and Turkish are absent on purpose of the comparison: the tests below measure
    // those three against the result, so they must not shape it.
    for (const char *other : {"de", "es", "fr", "it", "id", "nl", "pl", "pt", "sv"}) {
        for (const auto &[key, text] : allRows(other)) {
            // One differing table is enough to drop a key; removing it again for a later table
            // does nothing.
            if (text != english.value(key))
                kept.remove(key);
        }
    }
    return kept;
}

// QSet has no fixed order, so the keys are sorted to make equal sets give equal strings. A failed
// comparison then prints both key lists in full.
std::string sorted(const QSet<QString> &keys) {
    QStringList list(keys.begin(), keys.end());
    list.sort();
    return list.join(u' ').toStdString();
}

} // namespace

TEST(KoreanRussianTurkishTables, FixedRowsAndCompositions) {
    // A mismatch does not stop the loop, so one run reports all differing rows, each with its
    // language and key.
    for (const KoRuTrRow &row : kFixedRows)
        EXPECT_EQ(textOf(row.language, row.key, row.args), QString::fromUtf16(row.expected))
            << row.language << " " << row.key;
}

TEST(KoreanRussianTurkishTables, EveryRegionGetsTheOneTable) {
    // Region and script are ignored with either separator: "ko-KR" and "ko_KP" both give the table
    // that calls itself "ko", and "ru-Latn" still gives "ru".
    const struct {
        const char16_t *locale;
        const char16_t *code;
    } cases[] = {{u"ko", u"ko"}, {u"ko-KR", u"ko"}, {u"ko_KP", u"ko"}, {u"ru-RU", u"ru"},
                 {u"ru_UA", u"ru"}, {u"ru-Latn", u"ru"}, {u"tr-TR", u"tr"}, {u"tr_CY", u"tr"}};
    for (const auto &c : cases)
        EXPECT_EQ(lookupAppLocalizations(QString::fromUtf16(c.locale)).languageCode(), QString::fromUtf16(c.code))
            << QString::fromUtf16(c.locale).toStdString();
}

TEST(KoreanRussianTurkishTables, SourceCountLabels) {
    // The label must match as a whole once blanks at its ends are dropped: "  소스 12개 " passes,
    // while "소스 5개 더" fails for its extra word. Between the fixed parts just plain digits count,
    // so a missing number, a letter, a minus sign or the full-width "５" is refused. Labels of
    // another language are refused as well.
    const struct {
        const char *language;
        const char16_t *label;
        bool isCount;
    } cases[] = {
        // Korean: the number sits between the prefix "소스 " and the suffix "개".
        {"ko", u"소스 5개", true},
        {"ko", u"소스 12개", true},
        {"ko", u"소스 0개", true},
        {"ko", u"  소스 12개 ", true},
        {"ko", u"소스 개", false},
        {"ko", u"소스5개", false},
        {"ko", u"소스 1a개", false},
        {"ko", u"소스 -3개", false},
        {"ko", u"소스 ５개", false},
        {"ko", u"소스 5개 더", false},
        {"ko", u"채널 5개", false},
        {"ko", u"5 sources", false},
        {"ko", u"", false},
        // Russian: digits and the fixed " источника", whatever the number.
        {"ru", u"12 источника", true},
        {"ru", u"1 источника", true},
        {"ru", u"12 источников", false},
        {"ru", u"1 источник", false},
        {"ru", u"источника", false},
        {"ru", u"5 sources", false},
        // Turkish: digits and " kaynak".
        {"tr", u"12 kaynak", true},
        {"tr", u"12 kaynaklar", false},
        {"tr", u"12 Kaynak", false},
        {"tr", u"kaynak 12", false},
    };
    for (const auto &c : cases) {
        // The label is judged against its own language's table; the same text could be a count in
        // one table and not in another.
        const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(c.language));
        EXPECT_EQ(isMultiSourceCountLabel(table, QString::fromUtf16(c.label)), c.isCount)
            << c.language << " " << QString::fromUtf16(c.label).toStdString();
    }
    const AppLocalizations ko = lookupAppLocalizations(u"ko");
    // Zero gets the ordinary count form, with no special wording for an empty list.
    EXPECT_EQ(ko.nSourcesFn()(0), u"소스 0개");
    // What the table produces, its own check must recognise again, here with a five-digit count.
    EXPECT_TRUE(isMultiSourceCountLabel(ko, ko.nSourcesFn()(40000)));
}

TEST(KoreanRussianTurkishTables, Typography) {
    // The rows allowed to depart from the usual marks, by language. Both sets are compared
    // exactly, so a new exception fails the test, and so does a listed row that no longer needs
    // its entry. An empty set means no row may depart.
    const struct {
        const char *language;
        QSet<QString> threeDotRows; // rows with "..." rather than "…"
        QSet<QString> straightApostropheRows;
    } cases[] = {
        {"ko", {"myListSearchHint", "searchHistoryHint", "favoritesSearchHint"}, {}},
        {"ru", {}, {}},
        {"tr",
         {},
         {"accessToken", "copyUrl", "searchEpgHint", "filterEpgByCategory", "enterCodeOnTrakt", "enterPinOnSimkl",
          "downloadQueuedSeeLibrary", "restoreFromSyncBlurb", "tmdbDisclaimer", "registerTraktApiApp", "sourceSyncUnavailable"}},
    };
    // Computed once, before the loop, as it walks through the rows of ten tables.
    const QSet<QString> shared = rowsKeptInEnglishEverywhere();
    for (const auto &c : cases) {
        QSet<QString> threeDots;
        QSet<QString> apostrophes;
        for (const auto &[key, text] : allRows(c.language)) {
            // Rows shared with English are skipped by key, since their punctuation comes from the
            // English wording and not from this table.
            if (shared.contains(key))
                continue;
            // Matches three separate full stops; the single character "…" does not count. The
            // argument markers hold neither dots nor apostrophes, so a hit comes from the row
            // itself.
            if (text.contains(u"..."))
                threeDots.insert(key);
            // Looks for the straight apostrophe alone: Turkish "Erişim token'ı" is collected,
            // while "KIVO’yi" with the curved one is not.
            if (text.contains(u'\''))
                apostrophes.insert(key);
            // Wi‑Fi takes the non-breaking hyphen.
            EXPECT_FALSE(text.contains(u"Wi-Fi") || text.contains(u"WiFi")) << c.language << " " << key.toStdString();
            // The product is KIVO; only the full name heads the about text.
            if (key != u"aboutSubtitle") {
                // The search is case-sensitive, so "KIVO" passes and "Kivo" fails.
                EXPECT_FALSE(text.contains(u"Kivo")) << c.language << " " << key.toStdString();
            }
        }
        EXPECT_EQ(sorted(threeDots), sorted(c.threeDotRows)) << c.language;
        EXPECT_EQ(sorted(apostrophes), sorted(c.straightApostropheRows)) << c.language;
    }
}

TEST(KoreanRussianTurkishTables, RowsEqualToEnglishAreSharedOnes) {
    // Besides the shared rows, each table keeps a few names and codes in English.
    const QHash<QString, QSet<QString>> ownEnglishRows = {
        {QStringLiteral("ko"), {"clientId", "navTv", "parentalPinLabel", "volumeBoostPercent"}},
        {QStringLiteral("ru"), {"clientId", "ok", "parentalPinLabel", "volumeBoostPercent"}},
        {QStringLiteral("tr"), {"catchup", "myListSourceBetaseriesPlan", "navTv", "parentalPinLabel"}},
    };
    // Maps each key to its English text, with the same argument markers as the rows it is compared
    // with.
    QHash<QString, QString> english;
    for (const auto &[key, text] : allRows("en"))
        english.insert(key, text);
    const QSet<QString> shared = rowsKeptInEnglishEverywhere();
    for (const char *language : {"ko", "ru", "tr"}) {
        QSet<QString> keptInEnglish;
        for (const auto &[key, text] : allRows(language)) {
            // Collects rows that match English although at least one of the nine other tables
            // translates them. Markers take part in the comparison: Turkish volumeBoostPercent
            // reads "%{1}", so it is missing from the Turkish list, while Korean and Russian keep
            // the English form and list it.
            if (text == english.value(key) && !shared.contains(key))
                keptInEnglish.insert(key);
        }
        // An exact match in both directions: a row left untranslated by accident shows up as an
        // extra key, and a listed row that gets translated shows up as a missing one.
        EXPECT_EQ(sorted(keptInEnglish), sorted(ownEnglishRows.value(QString::fromLatin1(language)))) << language;
    }
}
