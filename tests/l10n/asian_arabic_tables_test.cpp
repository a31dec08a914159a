#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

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

// Every argument appears once, in the order the key takes them.
void expectArgumentsInOrder(const char *code) {
    forEachOwnText(code, [&](const QString &key, const QStringList &args, const QString &text) {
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
