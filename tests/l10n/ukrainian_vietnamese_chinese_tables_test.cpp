// Ukrainian, Vietnamese and Chinese tables: fixed rows, count forms and typography.
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kivo;

namespace {

// One expected text: the key is looked up in the table of the language and filled with args in the
// order given. Arguments are strings even for numbers, and a key without arguments has an empty
// list.
struct UkViZhRow {
    const char16_t *language;
    const char16_t *key;
    QStringList args;
    const char16_t *expected;
};

// The rows pin exact strings, including spaces, dashes and quotation marks that differ between
// texts of one language, so a tidied table fails here. Numbers come through without grouping, as
// in "10000 результатів", and negative ones keep their sign. An empty argument leaves the fixed
// part as it is: addedToName with "" ends in a space, and Vietnamese categoryHidden begins with
// one.
const UkViZhRow kUkViZhRows[] = {
    // Chinese: the number leads counts, measure words, no plural.
    {u"zh", u"channelCount", {"1"}, u"1 个频道"},
    {u"zh", u"channelCount", {"0"}, u"0 个频道"},
    {u"zh", u"channelCount", {"1000"}, u"1000 个频道"},
    {u"zh", u"resultsCount", {"5"}, u"5 个结果"},
    {u"zh", u"nSources", {"0"}, u"0 个来源"},
    {u"zh", u"phoneRemoteChannelTuned", {"42"}, u"已调至频道 42"},
    {u"zh", u"episodeNumber", {"3"}, u"第 3 集"},
    {u"zh", u"watchedTitlesCount", {"7"}, u"已观看 7 部"},
    {u"zh", u"preferredContentLanguagesCount", {"2"}, u"2 种语言"},
    {u"zh", u"devicePairHostImported", {"4"}, u"从手机导入了 4 源"},
    {u"zh", u"devicePairSelectedCount", {"3", "10"}, u"已选择 3（共 10）"},
    {u"zh", u"resumeEpisodeProgress", {"S01E02", "45"}, u"继续播放 S01E02 · 45%"},
    {u"zh", u"hoursMinutesLeft", {"1", "5"}, u"剩余 1 小时 5 分钟"},
    {u"zh", u"secondsLeft", {"9"}, u"剩余 9 秒"},
    {u"zh", u"percentWatched", {"80"}, u"已观看 80%"},
    {u"zh", u"daysAgo", {"3"}, u"3天前"},
    {u"zh", u"hoursAgo", {"2"}, u"2小时前"},
    {u"zh", u"minutesAgo", {"-3"}, u"-3分钟前"},
    {u"zh", u"updateVersionAvailable", {"2.4.0", "240", "2.3.1"}, u"KIVO 2.4.0（240）可用。\n当前版本：2.3.1。"},
    {u"zh", u"addedToName", {""}, u"已添加到 "},
    {u"zh", u"categoryHidden", {"新闻"}, u"新闻 已隐藏"},
    {u"zh", u"sourceSyncPagingLibrary", {"Plex", "250", "2", "5"}, u"正在分页加载 Plex… 250 个标题 · 媒体库 2/5"},
    {u"zh", u"sourceSyncConnectingTo", {"Plex"}, u"正在连接 Plex…"},
    {u"zh", u"proxyEnabledSummary", {"SOCKS5", "host:1080"}, u"已启用 · SOCKS5 · host:1080"},
    // Chinese: full-width punctuation, curly quotes and the quoted dashes.
    {u"zh", u"couldNotAddSource", {"超时"}, u"无法添加来源：超时"},
    {u"zh", u"addSourceQuestion", {"Plex"}, u"添加 Plex？"},
    {u"zh", u"addPlexManual", {}, u"添加 Plex（手动）"},
    {u"zh", u"noSourcesYet", {}, u"还没有来源。请添加 Plex、Jellyfin、Emby、Xtream / M3U 或 JSON 目录。"},
    {u"zh", u"deviceLanguageIfAudioDiffers", {"中文"}, u"设备语言 (中文) · 仅当音频不同时"},
    {u"zh", u"deleteFromDevice", {"电影"}, u"从此设备删除“电影”？"},
    {u"zh", u"capabilityLocalFilesSubtitle", {}, u"随时从“媒体库”标签导入视频"},
    {u"zh", u"phoneRemoteSearchReceived", {"新闻"}, u"搜索：“新闻”"},
    {u"zh", u"addedSyncingBackground", {"体育"}, u"已添加“体育”— 正在后台同步"},
    {u"zh", u"devicePairHostAdded", {"体育"}, u"添加了“体育”——在此设备上同步"},
    {u"zh", u"downloadReadyInstall", {}, u"下载完成 — 点按安装"},
    {u"zh", u"downloadQueuedSeeLibrary", {}, u"下载已排队 - 查看 媒体库 → 下载"},
    {u"zh", u"devicePairHostSyncLater", {}, u"您可以离开配对 - 目录同步可以在后台完成。"},
    {u"zh", u"myListSerializdEmptyHelp", {}, u"在“设置”→“集成”下链接 Serializd，然后立即同步。"},
    {u"zh", u"letterboxdImportFailed", {},
     u"无法读取该导出。请使用 Letterboxd 设置 → 数据中的 ZIP，或 watchlist/diary CSV。"},
    {u"zh", u"noMatchesYetOpenCatalog", {}, u"暂无匹配。\n打开目录或同步来源以缓存标题。"},
    {u"zh", u"enterCodeOnBetaseries", {}, u"输入 BetaSeries 上的代码，然后返回此处..."},
    {u"zh", u"favoritesSearchHint", {}, u"搜索收藏频道..."},
    {u"zh", u"loadingEllipsis", {}, u"加载中…"},
    {u"zh", u"downloadWifiOnly", {}, u"仅通过 Wi‑Fi 下载"},
    {u"zh", u"closeToTraySubtitle", {}, u"关闭窗口后，KIVO 继续在系统托盘中运行"},
    {u"zh", u"tvGuideOverlayHint", {}, u"OK 调台 · 返回关闭 · 播放继续"},
    // Chinese: glossary and the rows that keep English.
    {u"zh", u"navSettings", {}, u"设置"},
    {u"zh", u"navLibrary", {}, u"媒体库"},
    {u"zh", u"myList", {}, u"我的片单"},
    {u"zh", u"guide", {}, u"节目表"},
    {u"zh", u"catchupOnly", {}, u"仅回看"},
    {u"zh", u"epgSourceServerGuide", {}, u"服务器节目单"},
    {u"zh", u"chooseProfile", {}, u"谁在观看？"},
    {u"zh", u"justNow", {}, u"刚刚"},
    {u"zh", u"popular", {}, u"Popular"},
    {u"zh", u"setPreferredQuality", {}, u"Quality"},
    {u"zh", u"url", {}, u"URL"},
    {u"zh", u"proxyTestOk", {"socks5://h:1"}, u"Proxy connected (socks5://h:1)"},
    {u"zh", u"proxyRuntimeFailed", {"IPTV", "timeout"}, u"Proxy failed for IPTV: timeout"},
    // Ukrainian: one fixed count form per row, whatever the number.
    {u"uk", u"channelCount", {"1"}, u"1 каналів"},
    {u"uk", u"channelCount", {"2"}, u"2 каналів"},
    {u"uk", u"channelCount", {"5"}, u"5 каналів"},
    {u"uk", u"channelCount", {"0"}, u"0 каналів"},
    {u"uk", u"nSources", {"1"}, u"1 джерела"},
    {u"uk", u"nSources", {"2"}, u"2 джерела"},
    {u"uk", u"nSources", {"5"}, u"5 джерела"},
    {u"uk", u"versionsCount", {"1"}, u"1 версії"},
    {u"uk", u"preferredContentLanguagesCount", {"5"}, u"5 мови"},
    {u"uk", u"minutesAgo", {"1"}, u"1 хвилин тому"},
    {u"uk", u"daysAgo", {"2"}, u"2 днів тому"},
    {u"uk", u"resultsCount", {"5"}, u"5 результатів"},
    {u"uk", u"resultsCount", {"10000"}, u"10000 результатів"},
    {u"uk", u"sourcesImported", {"3"}, u"Імпортовано 3 джерел"},
    {u"uk", u"oneChannel", {}, u"1 канал"},
    {u"uk", u"queuedOneDownload", {}, u"1 завантаження в черзі"},
    {u"uk", u"foundOneProfile", {}, u"Знайдено профіль"},
    {u"uk", u"foundNProfiles", {"4"}, u"Знайдено профілів: 4"},
    {u"uk", u"devicePairPreviewAdded", {"3"}, u"3 буде додано"},
    {u"uk", u"devicePairPushDone", {"3"}, u"Передано джерела 3 на інший пристрій"},
    {u"uk", u"devicePairPullDone", {"3"}, u"Отримано 3 джерел на цей пристрій"},
    // Ukrainian: numbers and names first, last and in between.
    {u"uk", u"hoursMinutesLeft", {"1", "5"}, u"залишилось 1 год 5 хв"},
    {u"uk", u"secondsLeft", {"30"}, u"залишилось 30 с"},
    {u"uk", u"devicePairSelectedCount", {"2", "5"}, u"Вибрано 2 з 5"},
    {u"uk", u"sourceLiveVodCount", {"120", "340"}, u"120 ефір · 340 VOD"},
    {u"uk", u"episodeNumber", {"5"}, u"Серія 5"},
    {u"uk", u"downloadingPercent", {"5"}, u"Завантаження 5%"},
    {u"uk", u"percentWatched", {"40"}, u"переглянуто 40%"},
    {u"uk", u"trailerNamed", {"A"}, u"A — Трейлер"},
    {u"uk", u"addedToName", {""}, u"Додано до "},
    {u"uk", u"updateVersionAvailable", {"A", "B", "C"}, u"Доступний KIVO A (B).\nУ вас C."},
    {u"uk", u"sourceSyncPagingLibrary", {"Plex", "250", "2", "5"}, u"Довантаження Plex… 250 · бібліотека 2/5"},
    {u"uk", u"proxyEnabledSummary", {"SOCKS5", "h:1"}, u"Увімк. · SOCKS5 · h:1"},
    {u"uk", u"downloadsActiveCount", {"2"}, u"Завантаження (2 активн.)"},
    // Ukrainian: quotation marks, apostrophes, hyphens and fixed words.
    {u"uk", u"addedSyncingBackground", {"Спорт"}, u"Додано «Спорт» — синхронізація у фоні"},
    {u"uk", u"deleteFromDevice", {"Фільм"}, u"Видалити «Фільм» з цього пристрою?"},
    {u"uk", u"phoneRemoteSearchReceived", {"новини"}, u"Пошук: «новини»"},
    {u"uk", u"devicePairHostAdded", {"Спорт"}, u"Додано \"Спорт\" — синхронізація на цьому пристрої"},
    {u"uk", u"backToForYou", {}, u"Назад до «Для вас»"},
    {u"uk", u"startOverUnavailable", {}, u"«Спочатку» недоступно для цієї передачі."},
    {u"uk", u"connectionOk", {}, u"З’єднання OK"},
    {u"uk", u"username", {}, u"Ім’я користувача"},
    {u"uk", u"linked", {}, u"Пов'язано"},
    {u"uk", u"defaultsToServerName", {}, u"За замовчуванням: ім'я сервера"},
    {u"uk", u"customJsonCatalog", {}, u"Власний JSON‑каталог"},
    {u"uk", u"addAsJsonCatalog", {}, u"Додати як JSON-каталог"},
    {u"uk", u"capabilityLocalFilesSubtitle", {}, u"Імпортуйте відео будь‑коли на вкладці «Бібліотека»"},
    {u"uk", u"downloadWifiOnly", {}, u"Завантажувати лише через Wi‑Fi"},
    {u"uk", u"noMatchesYetOpenCatalog", {}, u"Ще немає збігів.\nВідкрийте Каталог або синхронізуйте джерело."},
    {u"uk", u"tvLiveWatchHintPhone", {}, u"← канали · → недавні · ↑↓ перемк. · OK меню"},
    {u"uk", u"myListSerializdEmptyHelp", {},
     u"Пов’яжіть Serializd у розділі «Налаштування» → «Інтеграції», а потім «Синхронізувати»."},
    {u"uk", u"jumpToPercent", {}, u"Перейти до 0–90 %"},
    {u"uk", u"liveBadge", {}, u"НАЖИВО"},
    {u"uk", u"devicePairDirectionTitle", {}, u"що ти хочеш робити"},
    {u"uk", u"discordRichPresenceToggle", {}, u"Discord Багата присутність"},
    {u"uk", u"discordRichPresenceToggleSubtitle", {}, u"Показувати, що ви дивитеся, у профілі Discord (ПК)"},
    {u"uk", u"off", {}, u"Вимк."},
    {u"uk", u"catchup", {}, u"Архів"},
    {u"uk", u"guide", {}, u"Телегід"},
    {u"uk", u"chooseProfile", {}, u"Хто дивиться?"},
    {u"uk", u"parentalAppLockedTitle", {}, u"KIVO заблоковано"},
    {u"uk", u"aboutSubtitle", {},
     u"KIVO — універсальний медіа-клієнт BYO для локальних файлів, прямих URL-адрес, IPTV (M3U/Xtream + EPG/Catchup) "
     u"і додаткового відстеження SIMKL."},
    // Vietnamese: nouns keep one form; the count before or after the noun.
    {u"vi", u"channelCount", {"1"}, u"1 kênh"},
    {u"vi", u"channelCount", {"0"}, u"0 kênh"},
    {u"vi", u"oneChannel", {}, u"1 kênh"},
    {u"vi", u"foundNProfiles", {"1"}, u"Đã tìm thấy 1 hồ sơ"},
    {u"vi", u"nSources", {"0"}, u"0 nguồn"},
    {u"vi", u"devicePairHostImported", {"3"}, u"Đã nhập nguồn 3 từ điện thoại"},
    {u"vi", u"sourcesImported", {"3"}, u"Nguồn 3 đã nhập"},
    {u"vi", u"devicePairPullConfirmBody", {"2"},
     u"Nguồn và mật khẩu 2 sẽ chỉ được sao chép từ thiết bị kia qua Wi‑Fi cho phiên ghép nối này."},
    {u"vi", u"episodeNumber", {"12"}, u"Tập 12"},
    {u"vi", u"trackNumber", {"2"}, u"Rãnh 2"},
    {u"vi", u"devicePairSelectedCount", {"2", "7"}, u"Đã chọn 2 trong số 7"},
    {u"vi", u"hoursMinutesLeft", {"1", "5"}, u"còn 1 giờ 5 phút"},
    {u"vi", u"minutesLeft", {"0"}, u"còn 0 phút"},
    {u"vi", u"secondsLeft", {"30"}, u"còn 30 giây"},
    {u"vi", u"minutesBehindLive", {"4"}, u"chậm 4 phút"},
    {u"vi", u"downloadingPercent", {"42"}, u"Đang tải 42%"},
    {u"vi", u"percentWatched", {"42"}, u"đã xem 42%"},
    {u"vi", u"resumeEpisodeProgress", {"Tập 3", "42"}, u"Tiếp tục Tập 3 · 42%"},
    {u"vi", u"sourceLiveVodCount", {"120", "0"}, u"120 trực tiếp · 0 VOD"},
    {u"vi", u"daysAgo", {"3"}, u"3 ngày trước"},
    {u"vi", u"startsAt", {"20:45"}, u"Bắt đầu lúc 20:45"},
    {u"vi", u"sourceSyncPagingLibrary", {"Plex", "250", "2", "5"}, u"Đang tải trang Plex… 250 tiêu đề · thư viện 2/5"},
    {u"vi", u"letterboxdImportSummary", {"12", "30"}, u"Đã nhập watchlist 12 · đã xem/đánh giá 30"},
    {u"vi", u"nextProgrammeAt", {"21:00", "Thời sự"}, u"Tiếp theo 21:00 Thời sự"},
    {u"vi", u"categoryHidden", {""}, u" đã ẩn"},
    {u"vi", u"updateVersionAvailable", {"2.4.0", "240", "2.3.1"}, u"KIVO 2.4.0 (240) đã có.\nBạn đang dùng 2.3.1."},
    {u"vi", u"trailerNamed", {"A"}, u"A — Trailer"},
    {u"vi", u"discordPresenceEpisodeStatus", {"A", "B"}, u"A · B"},
    // Vietnamese: quotation marks, dashes and fixed words.
    {u"vi", u"addedSyncingBackground", {"Thể thao"}, u"Đã thêm \"Thể thao\" — đang đồng bộ nền"},
    {u"vi", u"phoneRemoteSearchReceived", {"tin tức"}, u"Tìm kiếm: \"tin tức\""},
    {u"vi", u"deleteFromDevice", {"Phim"}, u"Xóa “Phim” khỏi thiết bị này?"},
    {u"vi", u"rememberLastAudioPickSubtitle", {}, u"Chuyển sang “ưu tiên” và lưu ngôn ngữ đó"},
    {u"vi", u"downloadQueuedSeeLibrary", {}, u"Đã xếp hàng tải — xem Thư viện → Tải xuống"},
    {u"vi", u"sleepTimerFired", {}, u"Đồng hồ hẹn giờ ngủ đã kết thúc - quá trình phát lại đã bị tạm dừng."},
    {u"vi", u"noMatchesYetOpenCatalog", {}, u"Chưa có kết quả.\nMở Danh mục hoặc đồng bộ nguồn."},
    {u"vi", u"tvLiveWatchHintPhone", {}, u"← kênh · → gần đây · ↑↓ chuyển · OK menu"},
    {u"vi", u"jumpToPercent", {}, u"Nhảy đến 0–90%"},
    {u"vi", u"saveAndSyncInBackground", {}, u"Lưu & đồng bộ nền"},
    {u"vi", u"liveBadge", {}, u"TRỰC TIẾP"},
    {u"vi", u"justNow", {}, u"vừa xong"},
    {u"vi", u"phoneRemoteChannelHint", {}, u"vd. 42"},
    {u"vi", u"cancel", {}, u"Hủy"},
    {u"vi", u"category", {}, u"Danh mục"},
    {u"vi", u"guide", {}, u"Lịch chiếu"},
    {u"vi", u"catchupOnly", {}, u"Chỉ xem lại"},
    {u"vi", u"m3uPlaylist", {}, u"Playlist M3U"},
    {u"vi", u"proxyRouteCatalogs", {}, u"Catalog"},
    {u"vi", u"radio", {}, u"Radio"},
    {u"vi", u"parentalAppLockedTitle", {}, u"KIVO đã khóa"},
};

// The facts that differ between the three languages, so that the tests below can run the same
// checks over each of them.
struct UkViZhLanguage {
    const char16_t *language;
    QStringList locales;          // all answer with this table
    const char16_t *sourceCount;  // nSources of 12
    // These are near misses. For Chinese they are a missing space, the English label, another noun
    // and the number at the wrong end; the Ukrainian and Vietnamese lists also include a capital
    // letter.
    QStringList notSourceCounts;  // labels that must not count as a source count
    // An empty list means that no translated row of the language may hold three full stops. A key
    // listed here must also end with them, so an entry that no longer applies fails.
    QStringList threeFullStops;   // the only rows allowed to hold "..."
    // This and the next three fields are what the stored English subtitles "Local file", "Direct
    // URL", "Opened magnet" and "Opened torrent" must turn into.
    const char16_t *originLocalFile;
    const char16_t *originDirectUrl;
    const char16_t *originOpenedMagnet;
    const char16_t *originOpenedTorrent;
};

// The list is built on the first call and kept, so the returned reference stays valid for the
// tests that loop over it.
const std::vector<UkViZhLanguage> &languages() {
    static const std::vector<UkViZhLanguage> cases = {
        {u"zh",
         {"zh", "zh-CN", "zh_TW", "zh-Hant-HK", "zh-Hans-SG"},
         u"12 个来源",
         {"12个来源", "12 sources", "12 个结果", "来源 12"},
         {"enterCodeOnBetaseries", "favoritesSearchHint", "myListSearchHint"},
         u"本地文件",
         u"直接 URL",
         u"已打开的磁力链接",
         u"已打开的种子"},
        {u"uk",
         {"uk", "uk-UA", "uk_UA", "uk-Cyrl-UA"},
         u"12 джерела",
         {"12 джерел", "12 Джерела", "12 sources", "джерела 12"},
         {},
         u"Локальний файл",
         u"Прямий URL",
         u"Відкрито magnet",
         u"Відкрито торент"},
        {u"vi",
         {"vi", "vi-VN", "vi_VN"},
         u"12 nguồn",
         {"12 Nguồn", "12nguồn", "12 sources", "nguồn 12"},
         {},
         u"Tệp cục bộ",
         u"URL trực tiếp",
         u"Magnet đã mở",
         u"Torrent đã mở"},
    };
    return cases;
}

// The text of any key, filling in as many "7" arguments as it takes.
std::optional<QString> anyText(const AppLocalizations &table, QStringView key) {
    QStringList args;
    // The first try has no arguments, and one more "7" is added after each miss, up to four.
    // updateVersionAvailable takes three, so it is answered on the fourth try.
    for (int n = 0; n <= 4; ++n, args << QStringLiteral("7")) {
        if (auto text = table.textForKey(key, args))
            return text;
    }
    // Reached when the key is unknown or needs more than four arguments. Some callers dereference
    // the result directly, so a key with five arguments would need a higher limit here first.
    return std::nullopt;
}

// Converts to UTF-8 for the failure messages, as the test streams take no QStringView here.
std::string str(QStringView s) {
    return s.toString().toStdString();
}

} // namespace

TEST(UkrainianVietnameseChineseTables, FixedRowsAndCompositions) {
    for (const auto &c : kUkViZhRows) {
        // The strict lookup would raise for an unsupported language. A supported language without
        // its own table would answer in English, and the rows would then fail on their texts.
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(c.language));
        const auto text = table.textForKey(QString::fromUtf16(c.key), c.args);
        // The fatal check comes first because the next line dereferences the result. A key that
        // cannot be filled from the arguments of its row ends the test here and is named.
        ASSERT_TRUE(text.has_value()) << str(c.key);
        EXPECT_EQ(*text, QString::fromUtf16(c.expected)) << str(c.language) << " " << str(c.key);
    }
}

// Region and script must not select another table: "zh_TW", "zh-Hant-HK" and "zh-Hans-SG" all
// answer with the one for "zh". The same holds for "uk-Cyrl-UA" and "uk".
TEST(UkrainianVietnameseChineseTables, EveryLocaleOfTheLanguageGetsTheOneTable) {
    for (const auto &lang : languages()) {
        for (const QString &locale : lang.locales) {
            const AppLocalizations table = lookupAppLocalizations(locale);
            EXPECT_EQ(table.languageCode(), QString::fromUtf16(lang.language)) << locale.toStdString();
            // The code alone could be right on a wrong table, so one real text is compared as
            // well.
            EXPECT_EQ(table.navSettings(), lookupAppLocalizations(QString::fromUtf16(lang.language)).navSettings());
        }
        // The lookup that falls back to English must find the table too; a miss would show as
        // "en".
        EXPECT_EQ(appLocalizationsForLanguageCode(QString::fromUtf16(lang.language)).languageCode(),
                  QString::fromUtf16(lang.language));
    }
}

// Each key of each language is filled through anyText, which uses the same "7" arguments for both
// tables, so a text can be compared with its English counterpart. Texts that differ from English
// count as translated and must follow the style rules; equal ones are skipped. The counter is
// checked at the end of each language.
TEST(UkrainianVietnameseChineseTables, EveryKeyAnswersInTheTablesOwnStyle) {
    const AppLocalizations english = lookupAppLocalizations(u"en");
    for (const auto &lang : languages()) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(lang.language));
        const std::string code = str(lang.language);
        int translated = 0;
        for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
            const QStringView key = AppLocalizations::keyName(i);
            const auto text = anyText(table, key);
            // Fatal, because the lines below dereference the text.
            ASSERT_TRUE(text.has_value()) << code << " " << str(key);
            EXPECT_FALSE(text->trimmed().isEmpty()) << code << " " << str(key);
            // The English side is dereferenced without a check, so this relies on English
            // answering each key with four arguments or fewer.
            if (*text == *anyText(english, key))
                continue; // shared row or a row kept in English
            ++translated;
            // Own rows: the ellipsis character, Wi‑Fi with its non-breaking hyphen, the product in capitals.
            if (!lang.threeFullStops.contains(key.toString())) {
                // For Chinese the three listed keys are exempt; Ukrainian and Vietnamese have no
                // exemptions. A text that needs an ellipsis uses the single character, as in
                // "加载中…".
                EXPECT_FALSE(text->contains(u"...")) << code << " " << str(key);
            }
            // The pattern holds the plain hyphen, so only the form with the non-breaking hyphen,
            // as in "仅通过 Wi‑Fi 下载", gets past it.
            EXPECT_FALSE(text->contains(u"Wi-Fi")) << code << " " << str(key);
            EXPECT_FALSE(text->contains(u"Kivo")) << code << " " << str(key);
        }
        // A table that silently answered in English would skip each row above and pass. The lower
        // limit turns that into a failure while leaving room for rows that stay in English.
        EXPECT_GT(translated, 1000) << code;
        // The opposite check to the one in the loop. These keys are read without arguments, so a
        // key that takes arguments must not be listed.
        for (const QString &key : lang.threeFullStops)
            EXPECT_TRUE(table.textForKey(key)->endsWith(u"...")) << code << " " << key.toStdString();
        // Shared rows read as in English.
        EXPECT_EQ(table.appTitle(), u"KIVO");
        EXPECT_EQ(table.xtreamCodes(), u"Xtream Codes");
        // The empty argument shows that the space after the fixed part is kept and not trimmed.
        EXPECT_EQ(table.castingTo(""), u"Casting to ");
        EXPECT_EQ(table.searchingSources("Plex"), u"Still checking Plex…");
        // The Fn form returns a callable that takes the arguments later. Three different letters
        // and numbers show that their order is kept.
        EXPECT_EQ(table.discordPresenceEpisodeTitleStatusFn()("S01E02", "A", "B"), u"S01E02 · A · B");
    }
}

// Ties the tables to the text helpers: a count written by a table must be recognised as a source
// count by the same table, and stored English subtitles must come out in its language.
TEST(UkrainianVietnameseChineseTables, SourceCountLabelsAndStoredOrigins) {
    for (const auto &lang : languages()) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf16(lang.language));
        const std::string code = str(lang.language);
        // The label check finds the place of the number by the "0" in this text. A text without a
        // zero would leave it with the English pattern, and a second zero would make the place
        // ambiguous.
        EXPECT_EQ(table.nSources(0).count(u'0'), 1) << code;
        EXPECT_EQ(table.nSources(12), QString::fromUtf16(lang.sourceCount)) << code;
        // The callable form must give the same text as the direct call, since either may produce
        // the label.
        EXPECT_EQ(table.nSourcesFn()(12), QString::fromUtf16(lang.sourceCount)) << code;
        EXPECT_TRUE(isMultiSourceCountLabel(table, QString::fromUtf16(lang.sourceCount))) << code;
        // A large number goes through the table and back, so a grouping separator in the output
        // would show up here. In Vietnamese the label is "40000 nguồn".
        EXPECT_TRUE(isMultiSourceCountLabel(table, table.nSources(40000))) << code;
        // The check must refuse these although they come close. "12 джерел" has the right number
        // and noun but another ending than the table's "12 джерела".
        for (const QString &label : lang.notSourceCounts)
            EXPECT_FALSE(isMultiSourceCountLabel(table, label)) << code << " " << label.toStdString();

        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Local file")), QString::fromUtf16(lang.originLocalFile));
        // The outer spaces must not stop the match, nor appear in the result.
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral(" Direct URL ")), QString::fromUtf16(lang.originDirectUrl));
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Opened magnet")),
                  QString::fromUtf16(lang.originOpenedMagnet));
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Opened torrent")),
                  QString::fromUtf16(lang.originOpenedTorrent));
        // Compared with the table's own text and not with a fixed word, because Vietnamese keeps
        // "Radio" while other languages may translate it.
        EXPECT_EQ(localizePersistedSubtitle(table, QStringLiteral("Radio")), table.radio()) << code;
    }
}

// The pattern has two halves, for a Chinese character before the ASCII sign and one after it.
// "搜索:" would fail, while "搜索：" passes. The full stop is not among the signs, so "搜索收藏频道..." is
// accepted, and a sign between Latin letters or digits, as in "M3U/Xtream", is no concern here.
TEST(ChineseTable, SentencesUseFullWidthPunctuation) {
    const AppLocalizations zh = lookupAppLocalizations(u"zh");
    // ASCII punctuation touching a Chinese character; the one row that keeps ASCII parentheses is parameterised.
    static const QRegularExpression asciiNextToHan(
        QStringLiteral("[\\x{4e00}-\\x{9fff}][,?:;!()]|[,?:;!()][\\x{4e00}-\\x{9fff}]"));
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    int chinese = 0;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QStringView key = AppLocalizations::keyName(i);
        // Asked without arguments, so keys that need them give no value and are skipped. That
        // keeps "设备语言 (中文)" out, where the argument would touch an ASCII parenthesis.
        const auto text = zh.textForKey(key);
        // A row with no Chinese character at all, such as "URL" or "Popular", cannot break the
        // rule and is not counted.
        if (!text || !text->contains(han))
            continue;
        ++chinese;
        EXPECT_FALSE(text->contains(asciiNextToHan)) << str(key) << " " << text->toStdString();
    }
    // Keeps the loop from passing with nothing to look at, for example if the lookup answered in
    // English.
    EXPECT_GT(chinese, 900);
}

// Ukrainian nouns change with the number, but these rows hold one fixed form, "джерела", which is
// the one for two to four. The test fixes that the number comes first and that the rest of the
// text does not depend on it.
TEST(UkrainianTable, CountLeadsTheTwoToFourFormRows) {
    const AppLocalizations uk = lookupAppLocalizations(u"uk-UA");
    EXPECT_TRUE(uk.devicePairPullConfirmBody(5).startsWith(u"5 джерела та паролі"));
    // Swapping the digit is enough to compare the two: "1 джерела" becomes "5 джерела". This works
    // because the text holds no other 1.
    EXPECT_EQ(uk.nSources(5), uk.nSources(1).replace(u'1', u'5'));
    // Ten rows begin in lower case; every other row starts with a capital, a digit, a sign or a name.
    static const QRegularExpression lowerCyrillicStart(QStringLiteral("^[а-яіїєґ]"));
    // Collects the keys and compares them as a list, so that a row which loses its capital and a
    // listed row which gains one both fail, with the names shown.
    QStringList lower;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QStringView key = AppLocalizations::keyName(i);
        // The letters і, ї, є and ґ lie outside the range а to я and are therefore named in the
        // pattern. A text that begins with its argument begins with the filled-in "7", as in "7
        // каналів", and does not match.
        if (anyText(uk, key)->contains(lowerCyrillicStart))
            lower << key.toString();
    }
    // Sorted by name so that the result does not depend on the order of the keys. The expected
    // list must be kept in the same order.
    lower.sort();
    EXPECT_EQ(lower, (QStringList{"devicePairDirectionTitle", "hoursMinutesLeft", "justNow", "minutesBehindLive",
                                  "minutesLeft", "percentWatched", "phoneRemoteChannelHint", "secondsLeft", "setHost",
                                  "sourceSyncRemote"}));
}

// The loop checks the form of each text, then the place of the tone marks, then apostrophes. The
// checks after the loop cover arguments, which must pass through unchanged, and the pattern
// itself, so that a pattern that matches nothing cannot make the loop pass.
TEST(VietnameseTable, EveryTextIsComposedAndTonesSitOnTheFirstVowel) {
    const AppLocalizations vi = lookupAppLocalizations(u"vi-VN");
    const AppLocalizations english = lookupAppLocalizations(u"en");
    // An open syllable ending in oa, oe or uy carries its tone on the first vowel: "xóa", never "xoá".
    static const QRegularExpression secondVowelTone(
        QStringLiteral("(?<![qQ])(o[àáảãạ]|o[èéẻẽẹ]|u[ỳýỷỹỵ])(?!\\w)"), QRegularExpression::UseUnicodePropertiesOption);
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QStringView key = AppLocalizations::keyName(i);
        const QString text = *anyText(vi, key);
        // A text equals its form C only when it is fully composed. The tone pattern below depends
        // on this, as it lists composed letters and would miss a vowel followed by a separate tone
        // mark.
        EXPECT_EQ(text, text.normalized(QString::NormalizationForm_C)) << str(key);
        // The pattern wants the vowel pair at the end of a syllable, so no word character may
        // follow. The Unicode option makes accented letters count as word characters; without it
        // "oà" before an accented letter would be taken for an ending.
        EXPECT_FALSE(text.contains(secondVowelTone)) << str(key) << " " << text.toStdString();
        if (text != *anyText(english, key)) { // the table's own rows hold no apostrophe
            // Both the straight and the curly apostrophe are refused. Rows equal to the English
            // text are left out, since English may use them.
            EXPECT_FALSE(text.contains(u'\'') || text.contains(u'’')) << str(key);
        }
    }
    // Arguments come through as given: a composed argument stays composed, a decomposed one is not touched.
    EXPECT_EQ(vi.addedToName(QStringLiteral("Yêu thích")), QStringLiteral("Đã thêm vào Yêu thích"));
    // In form D the accents are separate characters, so this string looks the same as the composed
    // one but has other code units.
    const QString decomposed = QStringLiteral("Yêu thích").normalized(QString::NormalizationForm_D);
    // endsWith compares code units, so the check fails if the table normalises its argument on the
    // way.
    EXPECT_TRUE(vi.addedToName(decomposed).endsWith(decomposed));
    // The pattern catches a misplaced tone and leaves closed syllables and qu- alone.
    EXPECT_TRUE(QStringLiteral("khoá").contains(secondVowelTone));
    // Three ways not to match: in "khóa" the tone is already on the first vowel, in "toàn" a
    // consonant closes the syllable, and in "quý" the u belongs to the q, which the lookbehind
    // rules out.
    EXPECT_FALSE(QStringLiteral("khóa toàn quý").contains(secondVowelTone));
}
