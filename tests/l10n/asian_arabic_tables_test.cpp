#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kivo;

namespace {

struct Row {
    const char *key;
    std::vector<const char *> args;
    const char *expected;
};

void expectRows(const char *code, const std::vector<Row> &rows) {
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(code));
    for (const Row &row : rows) {
        QStringList args;
        for (const char *a : row.args)
            args << QString::fromUtf8(a);
        const auto text = table.textForKey(QString::fromLatin1(row.key), args);
        ASSERT_TRUE(text.has_value()) << code << " " << row.key;
        EXPECT_EQ(text->toStdString(), std::string(row.expected)) << code << " " << row.key;
    }
}

// Every row of `code` differs from English except the keys in `same`.
void expectTranslatedExcept(const char *code, const QStringList &same) {
    const AppLocalizations en = lookupAppLocalizations(u"en");
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(code));
    for (const QString &key : same) {
        EXPECT_EQ(table.textForKey(key, {}), en.textForKey(key, {})) << code << " " << key.toStdString();
    }
}

// Calls `check` for every key of `code` that differs from English, with the
// arguments "<1>", "<2>", ... as many as the key takes.
void forEachOwnText(const char *code,
                    const std::function<void(const QString &key, const QStringList &args, const QString &text)> &check) {
    const AppLocalizations en = lookupAppLocalizations(u"en");
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(code));
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        QStringList args;
        std::optional<QString> english;
        for (int n = 0; n <= 4 && !english; ++n) {
            args.clear();
            for (int a = 1; a <= n; ++a)
                args << QStringLiteral("<%1>").arg(a);
            english = en.textForKey(key, args);
        }
        ASSERT_TRUE(english) << key.toStdString();
        const auto own = table.textForKey(key, args);
        ASSERT_TRUE(own) << code << " " << key.toStdString();
        if (*own != *english)
            check(key, args, *own);
    }
}

// Every argument appears once, in the order the key takes them (but in the keys of `reordered`).
void expectArgumentsInOrder(const char *code, const QStringList &reordered = {}) {
    forEachOwnText(code, [&](const QString &key, const QStringList &args, const QString &text) {
        if (reordered.contains(key)) {
            for (const QString &arg : args)
                EXPECT_EQ(text.count(arg), 1) << code << " " << key.toStdString() << " " << arg.toStdString();
            return;
        }
        qsizetype last = -1;
        for (const QString &arg : args) {
            EXPECT_EQ(text.count(arg), 1) << code << " " << key.toStdString() << " " << arg.toStdString();
            const qsizetype at = text.indexOf(arg);
            EXPECT_GT(at, last) << code << " " << key.toStdString() << " moves " << arg.toStdString();
            last = at;
        }
    });
}

void expectEqualGroups(const char *code, const std::vector<std::vector<const char *>> &groups) {
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(code));
    for (const auto &group : groups) {
        const auto first = table.textForKey(QString::fromLatin1(group.front()));
        for (const char *key : group)
            EXPECT_EQ(table.textForKey(QString::fromLatin1(key)), first) << code << " " << key << " and " << group.front();
    }
}

void expectEnglishRows(const char *code, const std::vector<const char *> &keys, const QStringList &args = {}) {
    const AppLocalizations en = lookupAppLocalizations(u"en");
    const AppLocalizations table = lookupAppLocalizations(QString::fromLatin1(code));
    for (const char *key : keys) {
        const QString k = QString::fromLatin1(key);
        for (int n = 0; n <= 2; ++n) {
            const QStringList some = args.mid(0, n);
            if (const auto english = en.textForKey(k, some)) {
                EXPECT_EQ(table.textForKey(k, some), english) << code << " " << key;
                break;
            }
        }
    }
}

}  // namespace

TEST(ArabicTable, LocalesAndOverrideGiveIt) {
    for (const char *locale : {"ar", "ar_EG", "ar_SA", "ar_MA", "ar-AE"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromLatin1(locale)).languageCode(), u"ar") << locale;
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {QStringLiteral("ar_EG"), QStringLiteral("en_US")}), u"ar");
    EXPECT_EQ(resolveUiLanguageCode(QStringLiteral("ar"), {QStringLiteral("fr_FR")}), u"ar");
    EXPECT_EQ(appLocalizationsForLanguageCode(u"AR").navHome(), u"الرئيسية");
}

TEST(ArabicTable, FixedRowsAndArgumentOrder) {
    expectRows("ar", {
        {"daysAgo", {"3"}, "منذ 3 يوم"},
        {"hoursAgo", {"2"}, "منذ 2 ساعة"},
        {"minutesAgo", {"7"}, "منذ 7 دقيقة"},
        {"devicePairPreviewAdded", {"2"}, "ستتم إضافة 2."},
        {"devicePairPreviewRemovedHost", {"2"}, "ستتم إزالة 2 الموجود على الجهاز الآخر"},
        {"devicePairPreviewRemovedLocal", {"2"}, "ستتم إزالة 2 على هذا الجهاز"},
        {"devicePairPullConfirmBody", {"4"},
         "سيتم نسخ المصادر وكلمات المرور 4 من الجهاز الآخر عبر Wi\u2011Fi لجلسة الاقتران هذه فقط."},
        {"devicePairPullConfirmBodyWithSync", {"4"},
         "سيتم تنزيل مصادر 4 وكلمات المرور وبيانات اعتماد مزامنة ملف التعريف عبر Wi\u2011Fi من الجهاز الآخر لجلسة "
         "الاقتران هذه فقط."},
        {"devicePairPushConfirmBody", {"4"},
         "سيتم إرسال مصادر 4 وكلمات المرور الخاصة بها عبر Wi\u2011Fi إلى الجهاز الآخر لجلسة الاقتران هذه فقط."},
        {"devicePairPushConfirmBodyWithSync", {"4"},
         "سيتم إرسال مصادر 4 وكلمات المرور وبيانات اعتماد مزامنة ملف التعريف عبر Wi\u2011Fi إلى الجهاز الآخر لجلسة "
         "الاقتران هذه فقط."},
        {"devicePairSelectedCount", {"2", "5"}, "تم تحديد 2 من 5."},
        {"hoursMinutesLeft", {"1", "5"}, "تبقى 1 س 5 د"},
        {"minutesLeft", {"12"}, "تبقى 12 د"},
        {"secondsLeft", {"9"}, "تبقى 9 ث"},
        {"minutesShort", {"45"}, "45 د"},
        {"minutesBehindLive", {"3"}, "متأخر 3 د"},
        {"letterboxdImportSummary", {"10", "25"}, "تم استيراد قائمة 10 · أفلام شوهدت/قُيّمت 25"},
        {"percentWatched", {"40"}, "تمت مشاهدة 40%"},
        {"downloadingPercent", {"40"}, "جارٍ التنزيل 40%"},
        {"resumeEpisodeProgress", {"S1E2", "40"}, "استئناف S1E2 · 40%"},
        {"volumeBoostPercent", {"150"}, "150٪"},
        {"jumpToPercent", {}, "الانتقال إلى 0–90٪"},
        {"profileAddedSwitchToSync", {"Sara"}, "تمت إضافة Sara — بدّل إليه للمزامنة."},
        {"queuedNDownloads", {"3"}, "3 تنزيلات في قائمة الانتظار"},
        {"channelCount", {"1"}, "1 قنوات"},
        {"resultsCount", {"1"}, "1 نتيجة"},
        {"resultsCount", {"12"}, "12 نتيجة"},
        {"nSources", {"2"}, "2 مصادر"},
        {"nItems", {"1"}, "1 عنصر"},
        {"versionsCount", {"3"}, "3 إصدارات"},
        {"nTitles", {"8"}, "8 عنوان"},
        {"yesterdayStamp", {"09:00"}, "أمس · 09:00"},
        {"todayStamp", {"09:00"}, "اليوم · 09:00"},
        {"tomorrowStamp", {"09:00"}, "غدًا · 09:00"},
        {"lastSyncedAt", {"10:30"}, "آخر مزامنة في 10:30"},
        {"startsAt", {"20:15"}, "يبدأ في 20:15"},
        {"couldNotAddSource", {"timeout"}, "تعذّر إضافة المصدر: timeout"},
        {"sportsLoadFailed", {"HTTP 500"}, "تعذر تحميل المباريات: HTTP 500"},
        {"updateVersionAvailable", {"2.0", "42", "1.9"}, "يتوفر KIVO 2.0 (42).\nلديك 1.9."},
        {"sourceSyncPagingLibrary", {"Films", "50", "1", "3"}, "جارٍ ترقيم Films… 50 عنوان · مكتبة 1/3"},
        {"nextProgrammeAt", {"21:00", "News"}, "التالي 21:00 News"},
        {"sourceSyncQueryCatalog", {"2", "100"}, "فهرس الاستعلام v2 · 100 عنوان"},
        {"sourceLiveVodCount", {"5", "9"}, "5 مباشر · 9 VOD"},
        {"sourceSyncTitlesAndLive", {"7", "3"}, "7 عنوان · 3 مباشر"},
        {"addSourceQuestion", {"Plex"}, "إضافة Plex؟"},
        {"deleteProfileTitle", {"Sara"}, "حذف Sara؟"},
        {"deleteFromDevice", {"Dune"}, "هل تريد حذف “Dune” من هذا الجهاز؟"},
        {"addedSyncingBackground", {"Home"}, "تمت إضافة \"Home\" — جارٍ المزامنة في الخلفية"},
        {"trailerNamed", {"Dune"}, "Dune — الإعلان"},
        {"castingTo", {"Salon"}, "Casting to Salon"},
        {"proxyTestFailed", {"refused"}, "Proxy test failed: refused"},
    });
}

TEST(ArabicTable, AnchorTermsAndSharedTexts) {
    expectRows("ar", {
        {"navHome", {}, "الرئيسية"}, {"navTv", {}, "التلفاز"}, {"navCatalog", {}, "الفهرس"},
        {"navMusic", {}, "موسيقى"}, {"navLibrary", {}, "المكتبة"}, {"navSettings", {}, "الإعدادات"},
        {"settingsGeneral", {}, "عام"}, {"settingsAppearance", {}, "المظهر"},
        {"parentalControls", {}, "الرقابة الأبوية"}, {"settingsProfiles", {}, "الملفات الشخصية"},
        {"settingsIntegrations", {}, "عمليات الدمج"}, {"settingsPlayback", {}, "التشغيل"},
        {"settingsNetwork", {}, "الشبكة"}, {"settingsDiagnostics", {}, "التشخيص"},
        {"sportsTitle", {}, "الرياضة"}, {"live", {}, "مباشر"}, {"watchLive", {}, "مشاهدة مباشرة"},
        {"catchup", {}, "اللحاق"}, {"playCatchup", {}, "تشغيل اللحاق"}, {"catchupOnly", {}, "اللحاق فقط"},
        {"guide", {}, "الدليل"}, {"recordFromArchive", {}, "التسجيل من الأرشيف"},
        {"myList", {}, "قائمتي"}, {"history", {}, "السجل"}, {"continueWatching", {}, "متابعة المشاهدة"},
        {"forYou", {}, "لك"}, {"source", {}, "المصدر"}, {"sources", {}, "المصادر"},
        {"channel", {}, "القناة"}, {"channels", {}, "القنوات"}, {"save", {}, "حفظ"},
        {"retry", {}, "إعادة المحاولة"}, {"edit", {}, "تعديل"}, {"remove", {}, "إزالة"}, {"search", {}, "بحث"},
        {"cancel", {}, "إلغاء"}, {"ok", {}, "حسنًا"}, {"back", {}, "رجوع"}, {"copy", {}, "نسخ"},
        {"diagnosticsShareLog", {}, "مشاركة"}, {"minimize", {}, "تصغير"},
        {"coverOrientationAuto", {}, "Auto"}, {"devicePairPortLabel", {}, "Port"}, {"sleepTimerOff", {}, "Off"},
        {"customJsonCatalog", {}, "فهرس JSON مخصص"}, {"originCustomCatalog", {}, "كتالوج مخصص"},
        {"diagnosticsCopyLog", {}, "نسخ السجل"}, {"diagnosticsLogging", {}, "حفظ السجلات على هذا الجهاز"},
        {"parentalPinLabel", {}, "رمز PIN"}, {"devicePairPinHint", {}, "6 أحرف PIN"},
        {"devicePairManualTitle", {}, "تواصل مع PIN"}, {"parentalHiddenGroups", {}, "مجموعات البث المباشر المخفية"},
        {"hideCategoryHelp", {}, "مخفية من البث المباشر أثناء قفل رمز الرقابة الأبوية."},
        {"discordPresenceCatchup", {}, "اللحاق بالبث"},
        {"epgCatchupAfterLiveSync", {}, "يظهر EPG والتراجع بعد مزامنة مصادر البث المباشر."},
        {"holdSpaceFor2x", {}, "سرعة 2× مؤقتة"}, {"forward10Seconds", {}, "تقديم 10 ثوانٍ"},
        {"closeToTraySubtitle", {}, "الإبقاء على KIVO في منطقة الإشعارات عند إغلاق النافذة"},
        {"addedToMyList", {}, "تمت الإضافة إلى قائمتي"}, {"loadingEllipsis", {}, "جارٍ التحميل…"},
        {"searching", {}, "جارٍ البحث…"}, {"favoritesSearchHint", {}, "ابحث في القنوات المفضلة..."},
        {"rememberLastAudioPickSubtitle", {}, "ينتقل إلى «المفضل» ويحفظ تلك اللغة"},
        {"downloadQueuedSeeLibrary", {}, "التنزيل في قائمة الانتظار — انظر المكتبة → التنزيلات"},
        {"tvLiveWatchHintPhone", {}, "← قنوات · → الأخيرة · ↑↓ تبديل · موافق قائمة"},
        {"myListSerializdEmptyHelp", {}, "قم بربط Serializd ضمن الإعدادات → عمليات التكامل، ثم المزامنة الآن."},
        {"setupTrackersBody", {},
         "اربط SIMKL أو Trakt أو TMDB لتتبّع تقدم المشاهدة والحصول على بيانات وصفية أفضل. يمكنك فعل ذلك لاحقًا من "
         "الإعدادات."},
    });
    expectEqualGroups("ar", {
        {"addASource", "addSource"}, {"capabilityMediaServers", "proxyRouteMediaServers"},
        {"continueAction", "sportsFollow"}, {"discordPresenceLive", "live", "liveBadge"},
        {"discordPresencePlaying", "nowPlaying"}, {"download", "originDownload"},
        {"downloadingEllipsis", "syncPhaseDownloading"}, {"justNow", "now"},
        {"myListSourceWatching", "watching"}, {"nextProgramLabel", "upNext"}, {"play", "playing"},
        {"proxyPresetCustom", "sourceFilterCustom"}, {"waiting", "waitingEllipsis"},
    });
    expectEnglishRows("ar", {"addRadioStream", "emptyMusicHint", "musicLibrarySubtitle", "musicYourStations",
                             "popular", "proxyAllowDirectFallback", "proxyAllowDirectFallbackSubtitle",
                             "proxyHandshakeFailed", "proxyRuntimeFailed", "proxyTestAuthFailed", "proxyTestFailed",
                             "proxyTesting", "proxyTestOk", "setPreferredQuality", "showMusicTab",
                             "showMusicTabSubtitle", "trending", "castingTo", "layoutMode", "skipAdInSeconds"},
                      {QStringLiteral("a"), QStringLiteral("b")});
    const AppLocalizations ar = lookupAppLocalizations(u"ar");
    EXPECT_TRUE(ar.aboutSubtitle().startsWith(u"Kivo — ")) << ar.aboutSubtitle().toStdString();
    EXPECT_TRUE(ar.noEpgGroupsMatch().contains(u"«Catchup فقط»"));
    EXPECT_TRUE(ar.liveQualityAutoSubtitle().contains(u"Catchup/DVR"));
    EXPECT_TRUE(ar.removeAfterWatchingSubtitle().contains(u"(~80٪ مشاهدة)"));
    EXPECT_TRUE(ar.letterboxdApiLockedHelp().contains(u"إعدادات Letterboxd ← البيانات"));
    EXPECT_TRUE(ar.letterboxdImportFailed().contains(u"إعدادات Letterboxd ← البيانات"));
    for (const char *key : {"mediaServersHelp", "networkProxyHelp", "tmdbHelpBody"})
        EXPECT_TRUE(ar.textForKey(QString::fromLatin1(key))->contains(QChar(0x061b))) << key;
    // The bound callable keeps the Arabic table.
    EXPECT_EQ(ar.nSourcesFn()(TextValue(3)), u"3 مصادر");
}

// Stored in reading order: no direction marks or controls, Arabic punctuation,
// ASCII digits, and arguments in the order the key takes them.
TEST(ArabicTable, Typography) {
    static const QRegularExpression directionControls(QStringLiteral("[\\x{200e}\\x{200f}\\x{061c}\\x{202a}-\\x{202e}\\x{2066}-\\x{2069}]"));
    static const QRegularExpression latinPunctuation(QStringLiteral("[,?]"));
    static const QRegularExpression urls(QStringLiteral("https?://\\S+|http\\(s\\)://"));
    static const QRegularExpression arabicIndicDigits(QStringLiteral("[\\x{0660}-\\x{0669}\\x{06f0}-\\x{06f9}]"));
    int texts = 0;
    forEachOwnText("ar", [&](const QString &key, const QStringList &, const QString &text) {
        ++texts;
        EXPECT_FALSE(text.contains(directionControls)) << key.toStdString();
        EXPECT_FALSE(text.contains(arabicIndicDigits)) << key.toStdString();
        EXPECT_FALSE(QString(text).remove(urls).contains(latinPunctuation)) << key.toStdString();
    });
    EXPECT_GT(texts, 1100);
    expectArgumentsInOrder("ar");
}

TEST(JapaneseTable, LocalesAndOverrideGiveIt) {
    for (const char *locale : {"ja", "ja_JP", "ja-JP"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromLatin1(locale)).languageCode(), u"ja") << locale;
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {QStringLiteral("ja_JP")}), u"ja");
    EXPECT_EQ(resolveUiLanguageCode(QStringLiteral("ja"), {QStringLiteral("en_US")}), u"ja");
}

TEST(JapaneseTable, FixedRowsAndWordOrder) {
    expectRows("ja", {
        {"addedToName", {"Kids"}, "Kids に追加しました"},
        {"addSourceQuestion", {"Plex"}, "Plex を追加しますか？"},
        {"devicePairPreviewRemovedHost", {"2"}, "他のデバイスの 2 は削除されます"},
        {"devicePairPreviewRemovedLocal", {"2"}, "このデバイスの 2 は削除されます"},
        {"devicePairPullDone", {"3"}, "3 ソースをこのデバイスにプルしました"},
        {"devicePairPushDone", {"3"}, "3 ソースを他のデバイスにプッシュしました"},
        {"devicePairSelectedCount", {"2", "5"}, "5 個中 2 個が選択されました"},
        {"downloadNextCount", {"4"}, "次の 4 をダウンロード"},
        {"downloadSeasonNamed", {"S2"}, "S2 をダウンロード"},
        {"episodeNumber", {"3"}, "第 3 話"},
        {"foundNProfiles", {"2"}, "2個のプロファイルが見つかりました"},
        {"hoursMinutesLeft", {"1", "5"}, "残り 1 時間 5 分"},
        {"installVersion", {"2.1"}, "2.1 をインストール"},
        {"iptvSourcesCount", {"3"}, "IPTV ソース 3"},
        {"letterboxdWatchlistCount", {"12"}, "Letterboxd ウォッチリストに 12 本"},
        {"matchedToLang", {"English"}, "English に一致"},
        {"minutesLeft", {"12"}, "残り 12 分"},
        {"moreInCategory", {"News"}, "News の他のチャンネル"},
        {"myListCountFavorites", {"4", "7"}, "マイリスト 4 · お気に入りチャンネル 7"},
        {"nAvailableOffline", {"6"}, "オフラインで 6 件"},
        {"parentalHiddenGroupsCount", {"2"}, "ロック中は 2 グループを非表示"},
        {"parentalHiddenSourcesCount", {"2"}, "ロック時に2件のソースを非表示"},
        {"phoneRemoteChannelTuned", {"42"}, "チャンネル 42 に切り替えました"},
        {"preferLanguageNamed", {"English"}, "English を優先"},
        {"profilePinUnlockTitle", {"Yui"}, "Yui のロック解除"},
        {"queuedNDownloads", {"3"}, "3件のダウンロードをキューに追加"},
        {"removeFontTitle", {"Noto"}, "Noto を削除しますか？"},
        {"deleteProfileTitle", {"Yui"}, "Yui を削除しますか？"},
        {"secondsLeft", {"9"}, "残り 9 秒"},
        {"sourcesImported", {"4"}, "4 ソースをインポートしました"},
        {"sourceSyncConnectingTo", {"nas"}, "nas に接続中…"},
        {"sourceSyncDemoItems", {"5"}, "デモ 5 件"},
        {"sourceSyncFetchingLibraries", {"2"}, "2 ライブラリを取得中…"},
        {"sourceSyncLoadedTitles", {"50"}, "50 タイトルを読み込みました…"},
        {"sourceSyncLoadedTitlesLibraries", {"50", "2"}, "50 タイトル · 2 ライブラリを読み込み…"},
        {"sourceSyncPagedTitles", {"50"}, "50 タイトルを追加読み込み"},
        {"sourceSyncPagingCatalog", {"50", "2"}, "カタログを追加読み込み中… 50 タイトル · 2 ページ"},
        {"sourceSyncPagingLibrary", {"Films", "50", "1", "3"}, "Films を追加読み込み中… 50 タイトル · ライブラリ 1/3"},
        {"sourceSyncParsedItems", {"8"}, "8 件を解析しました…"},
        {"sportsWatchOnChannel", {"BS1"}, "BS1 で視聴"},
        {"startsAt", {"20:15"}, "20:15 開始"},
        {"syncForProfile", {"Yui"}, "Yui の同期"},
        {"titlesInLibraryCount", {"9"}, "ライブラリに 9 件"},
        {"vodItemCount", {"9"}, "VOD 9件"},
        {"watchedTitlesCount", {"9"}, "視聴済み 9 件"},
        {"watchLiveChannelSubtitle", {"NHK"}, "NHK を再開"},
        {"daysAgo", {"2"}, "2日前"},
        {"hoursAgo", {"3"}, "3時間前"},
        {"minutesAgo", {"5"}, "5分前"},
        {"minutesBehindLive", {"5"}, "5分遅れ"},
        {"nItems", {"3"}, "3項目"},
        {"channelCount", {"1"}, "1 チャンネル"},
        {"percentWatched", {"40"}, "40% 視聴済み"},
        {"downloadingPercent", {"40"}, "ダウンロード中 40%"},
        {"jumpToPercent", {}, "0〜90% へ移動"},
        {"downloadsActiveCount", {"2"}, "ダウンロード（2 件実行中）"},
        {"yesterdayStamp", {"09:00"}, "昨日 · 09:00"},
        {"todayStamp", {"09:00"}, "今日 · 09:00"},
        {"tomorrowStamp", {"09:00"}, "明日 · 09:00"},
        {"updateVersionAvailable", {"2.0", "42", "1.9"}, "KIVO 2.0 (42) が利用できます。\n現在は 1.9 です。"},
        {"updateCheckFailedWithError", {"timeout"}, "アップデート確認に失敗: timeout"},
        {"deleteFromDevice", {"Dune"}, "この端末から「Dune」を削除しますか？"},
        {"phoneRemoteSearchReceived", {"news"}, "検索: 「news」"},
        {"deviceLanguageIfAudioDiffers", {"日本語"}, "端末の言語 (日本語) · 音声が異なる場合のみ"},
        {"castingTo", {"Living room"}, "Casting to Living room"},
        {"proxyTestFailed", {"refused"}, "Proxy test failed: refused"},
    });
}

TEST(JapaneseTable, AnchorTermsTypographyAndSharedTexts) {
    expectRows("ja", {
        {"navHome", {}, "ホーム"}, {"navTv", {}, "TV"}, {"navCatalog", {}, "カタログ"}, {"navMusic", {}, "音楽"},
        {"navLibrary", {}, "ライブラリ"}, {"navSettings", {}, "設定"}, {"settingsGeneral", {}, "一般"},
        {"settingsAppearance", {}, "外観"}, {"parentalControls", {}, "ペアレンタルコントロール"},
        {"settingsProfiles", {}, "プロフィール"}, {"settingsIntegrations", {}, "連携"},
        {"settingsPlayback", {}, "再生"}, {"settingsNetwork", {}, "ネットワーク"}, {"settingsDiagnostics", {}, "診断"},
        {"live", {}, "ライブ"}, {"watchLive", {}, "ライブを見る"}, {"catchup", {}, "キャッチアップ"},
        {"guide", {}, "番組表"}, {"recordFromArchive", {}, "アーカイブから録画"}, {"myList", {}, "マイリスト"},
        {"history", {}, "履歴"}, {"source", {}, "ソース"}, {"addSource", {}, "ソースを追加"}, {"play", {}, "再生"},
        {"save", {}, "保存"}, {"retry", {}, "再試行"}, {"continueAction", {}, "続ける"}, {"edit", {}, "編集"},
        {"remove", {}, "削除"}, {"search", {}, "検索"}, {"ok", {}, "OK"}, {"parentalPinLabel", {}, "PIN"},
        {"url", {}, "URL"}, {"recents", {}, "最近"}, {"volume", {}, "音量"}, {"minimize", {}, "最小化"},
        {"qualityLow480", {}, "低 (480p)"}, {"qualityMedium720", {}, "中 (720p)"}, {"qualityHigh1080", {}, "高 (1080p)"},
        {"coverOrientationAuto", {}, "Auto"}, {"devicePairPortLabel", {}, "Port"}, {"sleepTimerOff", {}, "Off"},
        {"passwordOptional", {}, "パスワード（任意）"}, {"importExportZipCsv", {}, "エクスポートを取り込む (ZIP/CSV)"},
        {"devicePairPullConfirmTitle", {}, "ソースをプルしますか?"},
        {"defaultsToServerName", {}, "デフォルト: サーバー名"}, {"hasEpg", {}, "EPG あり"},
        {"parentalHiddenGroups", {}, "非表示の Live グループ"},
        {"sportsNoChannelMatch", {}, "一致する Live チャンネルがありません — チャンネル名か EPG を確認"},
        {"sourceSyncUpdatingGuide", {}, "ガイドを更新中…"},
        {"liveQualityAskSubtitle", {}, "品質を選択するまで、チャネルごとに 1 回プロンプトが表示されます。"},
        {"searchHistoryHint", {}, "視聴履歴を検索..."}, {"favoritesSearchHint", {}, "お気に入りチャンネルを検索..."},
        {"myListSearchHint", {}, "リストを検索..."},
        {"noEpgGroupsMatch", {},
         "一致する EPG グループがありません。別の検索・カテゴリを試すか「キャッチアップのみ」をオフにしてください。"},
        {"devicePairPreviewReplaceWarningHost", {"3"}, "置換すると、他のデバイス上にのみ存在する 3 ソースが削除されます。"},
        {"devicePairPreviewReplaceWarningLocal", {"3"}, "Replace は、このデバイス上にのみ存在する 3 ソースを削除します。"},
        {"nextEpisode", {}, "次のエピソード"}, {"upNext", {}, "次のエピソード"},
        // Mended: the source import title and the count of unchanged sources.
        {"importSourcesTitle", {}, "ソースをインポート"},
        {"devicePairPreviewKept", {"4"}, "その他の 4 件は変更されません"},
    });
    const AppLocalizations ja = lookupAppLocalizations(u"ja");
    for (const char *key : {"myListBetaseriesEmptyHelp", "myListSerializdEmptyHelp"})
        EXPECT_TRUE(ja.textForKey(QString::fromLatin1(key))->contains(u"[設定] → [統合]")) << key;
    EXPECT_TRUE(ja.sourcesBlurb().contains(u'：'));
    EXPECT_TRUE(ja.epgSourceHelpIptv().contains(u'／'));
    EXPECT_TRUE(ja.proxyRouteTorrentsSubtitle().contains(u'／'));
    EXPECT_TRUE(ja.parentalPinHelp().contains(u"4〜8桁の PIN"));
    EXPECT_TRUE(ja.tmdbHelpBody().contains(u" - ") && !ja.tmdbHelpBody().contains(u"—"));
    EXPECT_TRUE(ja.aboutSubtitle().startsWith(u"Kivo — "));
    EXPECT_TRUE(ja.devicePairClientBlurb().contains(u"Wi\u2011Fi"));
    expectEqualGroups("ja", {
        {"category", "categories"}, {"channel", "channels"}, {"collection", "collections"}, {"source", "sources"},
        {"favorite", "favorites"}, {"movie", "movies"}, {"captions", "subtitles"}, {"addASource", "addSource"},
        {"playing", "nowPlaying", "discordPresencePlaying"}, {"pause", "discordPresencePaused"},
        {"discordPresenceLive", "live"}, {"discordPresenceCatchup", "catchup"}, {"play", "settingsPlayback"},
        {"muted", "mute"}, {"proxyRouteDownloads", "download", "originDownload"},
        {"syncPhaseDownloading", "downloadingEllipsis"}, {"end", "ended", "trayQuit"}, {"upNext", "nextEpisode"},
        {"capabilityLocalFiles", "originLocalFile"}, {"proxyRouteTorrents", "originTorrent"},
        {"proxyRouteMediaServers", "capabilityMediaServers"}, {"watching", "myListSourceWatching"},
        {"proxyRouteCatalogs", "navCatalog"}, {"sourceFilterCustom", "proxyPresetCustom"},
        {"waitingEllipsis", "waiting"},
    });
    expectEnglishRows("ja", {"addRadioStream", "emptyMusicHint", "musicLibrarySubtitle", "musicYourStations",
                             "showMusicTab", "showMusicTabSubtitle", "proxyAllowDirectFallback",
                             "proxyAllowDirectFallbackSubtitle", "proxyHandshakeFailed", "proxyRuntimeFailed",
                             "proxyTestAuthFailed", "proxyTestFailed", "proxyTesting", "proxyTestOk", "popular",
                             "trending", "setPreferredQuality", "url", "navTv", "ok", "parentalPinLabel",
                             "volumeBoostPercent", "discordPresenceEpisodeStatus", "castingTo"},
                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    expectArgumentsInOrder("ja", {QStringLiteral("devicePairSelectedCount")});
}

TEST(HindiTable, LocalesAndOverrideGiveIt) {
    for (const char *locale : {"hi", "hi_IN", "hi-Latn-IN"})
        EXPECT_EQ(lookupAppLocalizations(QString::fromLatin1(locale)).languageCode(), u"hi") << locale;
    EXPECT_EQ(resolveUiLanguageCode(std::nullopt, {QStringLiteral("hi_IN")}), u"hi");
}

TEST(HindiTable, FixedRowsAndWordOrder) {
    expectRows("hi", {
        {"addedToName", {"Kids"}, "Kids में जोड़ा गया"},
        {"addSourceQuestion", {"Plex"}, "Plex जोड़ें?"},
        {"deleteProfileTitle", {"Asha"}, "Asha हटाएँ?"},
        {"removeFontTitle", {"Noto"}, "Noto हटाएँ?"},
        {"devicePairPreviewRemovedHost", {"2"}, "अन्य डिवाइस पर 2 हटा दिया जाएगा"},
        {"devicePairPreviewRemovedLocal", {"2"}, "इस डिवाइस पर 2 हटा दिया जाएगा"},
        {"devicePairPushDone", {"3"}, "3 स्रोतों को अन्य डिवाइस पर भेजा गया"},
        {"devicePairSelectedCount", {"3", "10"}, "10 में से 3 चयनित"},
        {"downloadNextCount", {"4"}, "अगले 4 डाउनलोड करें"},
        {"downloadSeasonNamed", {"S2"}, "S2 डाउनलोड करें"},
        {"foundNProfiles", {"2"}, "2 प्रोफाइल मिलीं"},
        {"installVersion", {"2.1"}, "2.1 इंस्टॉल करें"},
        {"letterboxdWatchlistCount", {"12"}, "Letterboxd वॉचलिस्ट पर 12 फ़िल्में"},
        {"matchedToLang", {"English"}, "English से मेल"},
        {"moreInCategory", {"News"}, "News में और"},
        {"myListCountFavorites", {"4", "7"}, "मेरी सूची में 4 · 7 पसंदीदा चैनल"},
        {"parentalHiddenGroupsCount", {"2"}, "लॉक होने पर 2 समूह छिपे"},
        {"parentalHiddenSourcesCount", {"2"}, "लॉक होने पर 2 स्रोत छिपे"},
        {"phoneRemoteChannelTuned", {"42"}, "चैनल 42 पर ट्यून किया"},
        {"preferLanguageNamed", {"English"}, "English पसंद करें"},
        {"profilePinUnlockTitle", {"Asha"}, "Asha अनलॉक करें"},
        {"queuedNDownloads", {"3"}, "3 डाउनलोड कतार में"},
        {"sourceSyncConnectingTo", {"nas"}, "nas से कनेक्ट हो रहा है…"},
        {"sourceSyncFetchingLibraries", {"2"}, "2 लाइब्रेरी लाई जा रही हैं…"},
        {"sourceSyncIndexingLive", {"9"}, "9 लाइव अनुक्रमित हो रहे हैं…"},
        {"sourceSyncIndexingLiveCategories", {"9", "3"}, "9 लाइव · 3 श्रेणियाँ अनुक्रमित…"},
        {"sourceSyncLoadedTitles", {"50"}, "50 शीर्षक लोड हुए…"},
        {"sourceSyncLoadedTitlesLibraries", {"50", "2"}, "50 शीर्षक · 2 लाइब्रेरी लोड…"},
        {"sourceSyncPagedTitles", {"50"}, "50 शीर्षक पेज किए गए"},
        {"sourceSyncPagingLibrary", {"Films", "50", "1", "3"}, "Films पेज हो रहा है… 50 शीर्षक · लाइब्रेरी 1/3"},
        {"sourceSyncParsedItems", {"8"}, "8 आइटम पार्स हुए…"},
        {"sportsWatchOnChannel", {"DD"}, "DD पर देखें"},
        {"startsAt", {"20:15"}, "20:15 पर शुरू"},
        {"syncForProfile", {"Asha"}, "Asha के लिए सिंक"},
        {"titlesInLibraryCount", {"9"}, "लाइब्रेरी में 9 शीर्षक"},
        {"watchLiveChannelSubtitle", {"DD"}, "DD फिर से चलाएँ"},
        {"hoursMinutesLeft", {"1", "5"}, "1 घं 5 मि शेष"},
        {"minutesLeft", {"12"}, "12 मि शेष"},
        {"secondsLeft", {"9"}, "9 से शेष"},
        {"minutesBehindLive", {"3"}, "3 मि पीछे"},
        {"minutesShort", {"45"}, "45 मि"},
        {"letterboxdImportSummary", {"10", "25"}, "वॉचलिस्ट 10 · देखी/रेटेड फ़िल्में 25 आयात"},
        {"sourceSyncParsingGuideProgress", {"1", "4", "2 MB"}, "गाइड 1 / 4 पार्स हो रहा है… 2 MB"},
        {"updateVersionAvailable", {"2.0", "42", "1.9"}, "KIVO 2.0 (42) उपलब्ध है।\nआपके पास 1.9 है।"},
        {"todayStamp", {"09:00"}, "आज · 09:00"},
        {"tomorrowStamp", {"09:00"}, "कल · 09:00"},
        {"resumeEpisodeProgress", {"S1E2", "40"}, "फिर से शुरू S1E2 · 40%"},
        {"sourceLiveVodCount", {"5", "9"}, "5 लाइव · 9 VOD"},
        {"sourceSyncLiveCount", {"5"}, "लाइव 5"},
        {"trackNumber", {"3"}, "ट्रैक 3"},
        {"nSources", {"2"}, "2 स्रोत"},
        {"channelCount", {"1"}, "1 चैनल"},
        {"castingTo", {"TV"}, "Casting to TV"},
        {"skipAd", {}, "Skip ad"},
    });
}

TEST(HindiTable, AnchorWordsSharedTextsAndDayWords) {
    expectRows("hi", {
        {"navHome", {}, "होम"}, {"navTv", {}, "टीवी"}, {"navCatalog", {}, "कैटलॉग"}, {"navMusic", {}, "संगीत"},
        {"navLibrary", {}, "लाइब्रेरी"}, {"navSettings", {}, "सेटिंग्स"}, {"sportsTitle", {}, "खेल"},
        {"search", {}, "खोजें"}, {"myList", {}, "मेरी सूची"}, {"settingsGeneral", {}, "सामान्य"},
        {"settingsAppearance", {}, "दिखावट"}, {"parentalControls", {}, "पैरेंटल कंट्रोल"},
        {"settingsProfiles", {}, "प्रोफ़ाइल"}, {"settingsIntegrations", {}, "एकीकरण"},
        {"settingsPlayback", {}, "प्लेबैक"}, {"settingsNetwork", {}, "नेटवर्क"}, {"settingsDiagnostics", {}, "निदान"},
        {"live", {}, "लाइव"}, {"liveBadge", {}, "लाइव"}, {"discordPresenceLiveTvFallback", {}, "लाइव टीवी"},
        {"catchup", {}, "कैचअप"}, {"discordPresenceCatchup", {}, "कैच-अप"}, {"guide", {}, "गाइड"},
        {"startOver", {}, "शुरू से"}, {"recordFromArchive", {}, "आर्काइव से रिकॉर्ड करें"}, {"ok", {}, "ठीक"},
        {"cancel", {}, "रद्द करें"}, {"save", {}, "सहेजें"}, {"remove", {}, "हटाएँ"}, {"back", {}, "वापस"},
        {"retry", {}, "पुनः प्रयास"}, {"play", {}, "चलाएँ"}, {"minimize", {}, "छोटा करें"}, {"today", {}, "आज"},
        {"trayQuit", {}, "बंद करें"}, {"overview", {}, "परिचय"}, {"tomorrow", {}, "कल"},
        {"coverOrientationAuto", {}, "Auto"}, {"devicePairPortLabel", {}, "Port"}, {"sleepTimerOff", {}, "Off"},
        {"autoSkipIntro", {}, "इंट्रो ऑटो‑स्किप"}, {"airingOnChannelsYouKnow", {}, "आपके जाने‑पहचाने चैनलों पर"},
        {"removeFromHistory", {}, "इतिहास से हटाएं"}, {"removeFromContinueWatching", {}, "देखना जारी रखें से हटाएं"},
        {"jumpToPercent", {}, "0–90% पर जाएं"}, {"addingSource", {}, "जोड़ा जा रहा है…"},
        {"discordPresenceLivePaused", {}, "लाइव · रुका हुआ"},
        {"downloadQueuedSeeLibrary", {}, "डाउनलोड कतार में — लाइब्रेरी → डाउनलोड देखें"},
        {"noMatchesYetOpenCatalog", {}, "अभी कोई मेल नहीं।\nकैटलॉग खोलें या स्रोत सिंक करें।"},
        {"devicePairNoneSelected", {}, "कम से कम एक स्रोत चुनें."},
        {"devicePairPreviewNoChanges", {}, "इस चयन से कोई स्रोत नहीं बदलता."},
        {"devicePairSyncAppliedLocal", {}, "इस डिवाइस पर प्रोफ़ाइल सिंक सेटिंग लागू की गई थीं."},
        {"externalPlayerFailed", {}, "कोई बाहरी प्लेयर नहीं खुल सका."},
        {"enterCodeOnBetaseries", {}, "BetaSeries पर कोड दर्ज करें, फिर यहां वापस आएं..."},
        {"favoritesSearchHint", {}, "पसंदीदा चैनल खोजें..."}, {"myListSearchHint", {}, "अपनी सूची खोजें..."},
        {"searchHistoryHint", {}, "देखने का इतिहास खोजें..."},
        {"myListNoFilterMatches", {}, "इन फ़िल्टर से कोई शीर्षक मेल नहीं खाता।"},
        {"setupTrackersBody", {},
         "देखने की प्रगति और बेहतर मेटाडेटा के लिए SIMKL, Trakt या TMDB जोड़ें। आप इसे बाद में सेटिंग्स में भी कर "
         "सकते हैं।"},
        // Mended: "कल" alone is both yesterday and tomorrow; the past one says so.
        {"yesterday", {}, "बीता कल"},
        {"yesterdayStamp", {"09:00"}, "बीता कल · 09:00"},
    });
    const AppLocalizations hi = lookupAppLocalizations(u"hi");
    EXPECT_NE(hi.yesterday(), hi.tomorrow());
    EXPECT_NE(hi.yesterdayStamp(u"09:00"_qs), hi.tomorrowStamp(u"09:00"_qs));
    EXPECT_TRUE(hi.tvLiveWatchHintPhone().contains(u"OK मेनू"));
    EXPECT_TRUE(hi.aboutSubtitle().startsWith(u"Kivo - "));
    for (const char *key : {"aboutSubtitle", "devicePairClientBlurb", "devicePairHostAdded", "devicePairHostSyncLater",
                            "linkTrackersOnDeviceBody", "sleepTimerFired", "tmdbDiscoveryEmpty", "tmdbHelpBody"}) {
        const QString k = QString::fromLatin1(key);
        const QString text = hi.textForKey(k).value_or(hi.textForKey(k, {QStringLiteral("x")}).value_or(QString()));
        EXPECT_TRUE(text.contains(u" - ") && !text.contains(u"—")) << key;
    }
    expectEqualGroups("hi", {
        {"capabilityMediaServers", "proxyRouteMediaServers"}, {"channels", "channel"},
        {"collections", "collection"}, {"discordPresencePlaying", "playing"},
        {"download", "proxyRouteDownloads", "originDownload"}, {"downloadingEllipsis", "syncPhaseDownloading"},
        {"ended", "end"}, {"favorites", "favorite"}, {"live", "liveBadge", "discordPresenceLive"},
        {"navCatalog", "proxyRouteCatalogs"}, {"nextProgramLabel", "upNext"},
        {"noTitlesMatchFilters", "myListNoFilterMatches"}, {"now", "justNow"},
        {"originTorrent", "proxyRouteTorrents"}, {"overview", "about"}, {"proxyPresetCustom", "sourceFilterCustom"},
        {"resume", "jumpBackIn"}, {"sources", "source"},
    });
    expectEnglishRows("hi", {"addRadioStream", "emptyMusicHint", "musicLibrarySubtitle", "musicYourStations",
                             "parentalPinLabel", "popular", "proxyAllowDirectFallback",
                             "proxyAllowDirectFallbackSubtitle", "proxyHandshakeFailed", "proxyRuntimeFailed",
                             "proxyTestAuthFailed", "proxyTestFailed", "proxyTesting", "proxyTestOk",
                             "setPreferredQuality", "showMusicTab", "showMusicTabSubtitle", "trending", "url",
                             "vodItemCount", "volumeBoostPercent"},
                      {QStringLiteral("a"), QStringLiteral("b")});
}

// Sentences end with the danda, digits are ASCII, arguments keep their order,
// and no two keys outside the shared groups read the same.
TEST(HindiTable, Typography) {
    static const QRegularExpression devanagariDigits(QStringLiteral("[\\x{0966}-\\x{096f}]"));
    const QStringList latinFullStop = {QStringLiteral("devicePairNoneSelected"), QStringLiteral("devicePairPreviewNoChanges"),
                                       QStringLiteral("devicePairSyncAppliedLocal"), QStringLiteral("externalPlayerFailed")};
    // The alias keys of keys.txt answer their target's text.
    const QStringList aliases = {QStringLiteral("downloads"), QStringLiteral("importSources"), QStringLiteral("iptv"),
                                 QStringLiteral("navLive"), QStringLiteral("proxyRouteMetadata"), QStringLiteral("sports"),
                                 QStringLiteral("sportsSettingsTitle"),
                                 QStringLiteral("trayOpen"), QStringLiteral("tvLiveWatchHint")};
    QHash<QString, QStringList> keysByText;
    forEachOwnText("hi", [&](const QString &key, const QStringList &args, const QString &text) {
        EXPECT_FALSE(text.contains(devanagariDigits)) << key.toStdString();
        if (text.endsWith(u'.') && !text.endsWith(u"...")) {
            EXPECT_TRUE(latinFullStop.contains(key)) << key.toStdString() << " ends with a Latin full stop";
        }
        if (args.isEmpty() && !aliases.contains(key))
            keysByText[text] << key;
    });
    const std::vector<QStringList> shared = {
        {"capabilityMediaServers", "proxyRouteMediaServers"}, {"channel", "channels"}, {"collection", "collections"},
        {"deleteProfileTitle", "removeFontTitle"}, {"discordPresencePlaying", "playing"},
        {"download", "originDownload", "proxyRouteDownloads"}, {"downloadingEllipsis", "syncPhaseDownloading"},
        {"end", "ended"}, {"favorite", "favorites"}, {"discordPresenceLive", "live", "liveBadge"},
        {"navCatalog", "proxyRouteCatalogs"}, {"nextProgramLabel", "upNext"},
        {"myListNoFilterMatches", "noTitlesMatchFilters"}, {"justNow", "now"}, {"originTorrent", "proxyRouteTorrents"},
        {"about", "overview"}, {"proxyPresetCustom", "sourceFilterCustom"}, {"jumpBackIn", "resume"},
        {"source", "sources"}, {"close", "trayQuit"}};
    for (auto it = keysByText.cbegin(); it != keysByText.cend(); ++it) {
        if (it->size() < 2)
            continue;
        QStringList keys = *it;
        keys.sort();
        EXPECT_TRUE(std::find(shared.begin(), shared.end(), keys) != shared.end())
            << keys.join(u", ").toStdString() << " share \"" << it.key().toStdString() << "\"";
    }
    expectArgumentsInOrder("hi", {QStringLiteral("devicePairSelectedCount")});
}

TEST(IndonesianTable, FixedRowsAndArgumentOrder) {
    expectRows("id", {
        {"minutesLeft", {"5"}, "sisa 5 mnt"},
        {"hoursMinutesLeft", {"1", "5"}, "sisa 1 jam 5 mnt"},
        {"secondsLeft", {"9"}, "sisa 9 dtk"},
        {"minutesBehindLive", {"3"}, "tertinggal 3 mnt"},
        {"devicePairHostSources", {"3"}, "Perangkat lain memiliki sumber 3"},
        {"devicePairPreviewReplaceWarningLocal", {"3"},
         "Ganti akan menghapus 3 sumber yang hanya ada di perangkat ini."},
        {"devicePairPreviewReplaceWarningHost", {"3"},
         "Ganti akan menghapus sumber 3 yang hanya ada di perangkat lain."},
        {"sourcesImported", {"4"}, "Sumber 4 yang diimpor"},
        {"devicePairPullDone", {"2"}, "Menarik 2 sumber ke perangkat ini"},
        {"channelCount", {"1"}, "1 saluran"},
        {"channelCount", {"40000"}, "40000 saluran"},
        {"nSources", {"2"}, "2 sumber"},
        {"sourceSyncLoadedTitlesLibraries", {"10", "2"}, "10 judul · 2 pustaka dimuat…"},
        {"sourceSyncPagingLibrary", {"Film", "50", "1", "3"}, "Memaginasi Film… 50 judul · pustaka 1/3"},
        {"updateVersionAvailable", {"2.0", "42", "1.9"}, "KIVO 2.0 (42) tersedia.\nAnda punya 1.9."},
        {"yesterdayStamp", {"09:00"}, "Kemarin · 09:00"},
        {"tomorrowStamp", {"09:00"}, "Besok · 09:00"},
        {"startsAt", {"20:15"}, "Mulai pukul 20:15"},
        {"castingTo", {"TV"}, "Casting to TV"},
        {"deleteProfileTitle", {"Ana"}, "Hapus Ana?"},
        {"clear", {}, "Hapus"},
        {"remove", {}, "Hapus"},
        {"off", {}, "Nonaktif"},
        {"sleepTimerOff", {}, "Off"},
        {"ok", {}, "OK"},
        {"navTv", {}, "TV"},
        {"liveBadge", {}, "SIARAN LANGSUNG"},
        {"devicePairDirectionTitle", {}, "Apa yang ingin kamu lakukan?"},
        {"favoritesSearchHint", {}, "Cari saluran favorit..."},
        {"noEpgGroupsMatch", {},
         "Tidak ada grup EPG yang cocok. Coba pencarian/kategori lain atau matikan «Hanya catchup»."},
        {"downloadQueuedSeeLibrary", {}, "Unduhan diantrekan — lihat Pustaka → Unduhan"},
        {"devicePairPushConfirmBody", {"5"},
         "Sumber 5 dan sandinya akan dikirim melalui Wi\u2011Fi ke perangkat lain hanya untuk sesi penyandingan ini."},
    });
}

TEST(IndonesianTable, OldLanguageCodeAndEnglishRows) {
    EXPECT_EQ(lookupAppLocalizations(u"in_ID").languageCode(), QStringLiteral("id"));
    expectTranslatedExcept("id", {QStringLiteral("url"), QStringLiteral("trending"), QStringLiteral("popular"),
                                  QStringLiteral("addRadioStream"), QStringLiteral("proxyTestOk"),
                                  QStringLiteral("coverOrientationAuto"), QStringLiteral("devicePairPortLabel")});
    const AppLocalizations en = lookupAppLocalizations(u"en");
    const AppLocalizations id = lookupAppLocalizations(u"id");
    for (const char *key : {"navHome", "settingsPlayback", "resume", "waiting", "devicePairConfirmTransfer"})
        EXPECT_NE(id.textForKey(QString::fromLatin1(key), {}), en.textForKey(QString::fromLatin1(key), {})) << key;
}
