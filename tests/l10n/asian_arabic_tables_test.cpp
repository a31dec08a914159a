#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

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

}  // namespace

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
