#include "fake_table.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

const AppLocalizations &en() {
    static const AppLocalizations table = lookupAppLocalizations(u"en");
    return table;
}

// The rows of a table file, unescaped; placeholders kept as written.
QHash<QString, QString> readTableFile(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    QHash<QString, QString> rows;
    static const QRegularExpression row(QStringLiteral(R"re(^(\w+) = "(.*)"$)re"));
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        QString text;
        const QString body = m.captured(2);
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == u'\\' && i + 1 < body.size()) {
                const QChar e = body[++i];
                text += e == u'n' ? QChar(u'\n') : e;
            } else {
                text += body[i];
            }
        }
        rows.insert(m.captured(1), text);
    }
    return rows;
}

} // namespace

TEST(AppLocalizations, KeySet) {
    EXPECT_EQ(AppLocalizations::keyCount(), 1273);
    int constants = 0;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        if (en().textForKey(AppLocalizations::keyName(i)))
            ++constants;
    }
    EXPECT_EQ(constants, 1118);
    EXPECT_EQ(AppLocalizations::keyName(-1), QStringView());
    EXPECT_FALSE(en().textForKey(u"noSuchKey"));
    EXPECT_FALSE(en().textForKey(u"channelCount"));
    EXPECT_EQ(en().textForKey(u"channelCount", {"7"}), u"7 channels");
}

TEST(AppLocalizations, EnglishConstantsMatchTheTableFile) {
    const auto rows = readTableFile(QStringLiteral(KIVO_L10N_SOURCE_DIR "/tables/en.txt"));
    ASSERT_EQ(rows.size(), 1272 - 8); // all keys but the aliases
    int checked = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (const auto text = en().textForKey(it.key())) {
            EXPECT_EQ(*text, it.value()) << it.key().toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 1117 - 8);
}

TEST(AppLocalizations, TypedMembers) {
    const struct {
        QString actual;
        const char16_t *expected;
    } cases[] = {
        {en().navHome(), u"Home"},
        {en().auto_(), u"Auto"},
        {en().connect(), u"Connect"},
        {en().editEllipsis(), u"Edit…"},
        {en().appTitle(), u"KIVO"},
        {en().noMatchesYetOpenCatalog(), u"No matches yet.\nOpen Catalog or Sync a source to cache titles."},
        {en().channelCount(1), u"1 channels"},
        {en().channelCount(40), u"40 channels"},
        {en().channelCount(-3), u"-3 channels"},
        {en().titlesInLibraryCount(12000), u"12000 titles in library"},
        {en().hoursMinutesLeft(2, 5), u"2h 5m left"},
        {en().devicePairSelectedCount(0, 3), u"0 of 3 selected"},
        {en().nSources(1), u"1 sources"},
        {en().castingTo(""), u"Casting to "},
        {en().profilePinUnlockTitle(""), u"Unlock "},
        {en().addedSyncingBackground("My TV"), u"Added \"My TV\" — syncing in background"},
        {en().deleteFromDevice("Film"), u"Delete “Film” from this device?"},
        {en().devicePairPullConfirmBody(4),
         u"4 sources and passwords will be copied from the other device over Wi‑Fi for this pairing session only."},
        {en().updateVersionAvailable("1.2", "34", "1.1"), u"KIVO 1.2 (34) is available.\nYou have 1.1."},
        {en().discordPresenceEpisodeStatus("S01E02", en().discordPresencePaused()), u"S01E02 · Paused"},
        {en().discordPresenceEpisodeTitleStatus("S01E02", "Pilot", "Playing"), u"S01E02 · Pilot · Playing"},
        {en().phoneRemoteSearchReceived("news"), u"Search: \"news\""},
        {en().volumeBoostPercent(150), u"150%"},
        {en().sourceSyncPagingLibrary("Films", "120", "2", "5"), u"Paging Films… 120 titles · library 2/5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf16(c.expected));
    EXPECT_TRUE(en().updateVersionAvailable("1", "2", "3").section(u'\n', 0, 0).endsWith(u"is available."));
}

TEST(AppLocalizations, ArgumentsAreInsertedVerbatim) {
    for (const QString &arg : {QStringLiteral("%1 %2"), QStringLiteral("{name}"), QStringLiteral("a\\b"),
                               QStringLiteral("\"quoted\""), QStringLiteral("two\nlines"), QStringLiteral("%")}) {
        EXPECT_EQ(en().couldNotAddSource(arg), QStringLiteral("Could not add source: ") + arg);
        EXPECT_EQ(en().proxyRuntimeFailed(arg, arg), QStringLiteral("Proxy failed for ") + arg + QStringLiteral(": ") + arg);
    }
    EXPECT_EQ(en().nItems(12), en().nItems("12"));
    EXPECT_EQ(en().nItems(qint64(-7)), u"-7 items");
    EXPECT_EQ(en().nItems(12u), u"12 items");
    EXPECT_EQ(en().trackNumber(QStringView(u"3")), u"Track 3");
}

TEST(AppLocalizations, ReorderedArgumentsAndBoundCallables) {
    // A Korean-like row that puts its second argument first.
    test::FakeTable ko(QStringLiteral("ko"), {
        {QStringLiteral("devicePairSelectedCount"), {1, QStringLiteral(" 중 "), 0, QStringLiteral(" 선택됨")}},
        {QStringLiteral("nSources"), {QStringLiteral("소스 "), 0, QStringLiteral("개")}},
    });
    EXPECT_EQ(ko.table().devicePairSelectedCount(3, 10), u"10 중 3 선택됨");
    EXPECT_EQ(ko.table().languageCode(), u"ko");

    std::function<QString(const TextValue &)> count;
    {
        AppLocalizations current = ko.table();
        count = current.nSourcesFn();
        current = en(); // the screen moves on to another language
        EXPECT_EQ(current.nSources(5), u"5 sources");
    }
    EXPECT_EQ(count(5), u"소스 5개");
    EXPECT_EQ(en().trackNumberFn()(2), u"Track 2");
    EXPECT_EQ(en().discordPresenceEpisodeStatusFn()("S02E01", "Playing"), u"S02E01 · Playing");
    EXPECT_EQ(en().discordPresenceEpisodeTitleStatusFn()("S02E01", "Two", "Paused"), u"S02E01 · Two · Paused");
}

TEST(AppLocalizations, AliasesAnswerTheirTarget) {
    const struct {
        QString alias;
        QString target;
    } cases[] = {
        {en().navLive(), en().live()},
        {en().trayOpen(), en().open()},
        {en().downloads(), en().proxyRouteDownloads()},
        {en().sports(), en().sportsTitle()},
        {en().iptv(), en().proxyRouteIptv()},
        {en().importSources(), en().importSourcesTitle()},
        {en().tvLiveWatchHint(), en().tvLiveWatchHintPhone()},
        {en().proxyRouteMetadata(), en().metadata()},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(c.alias.isEmpty());
        EXPECT_EQ(c.alias, c.target);
    }
    EXPECT_EQ(en().coverOrientationAuto(), u"Auto");
    EXPECT_EQ(en().devicePairPortLabel(), u"Port");
    EXPECT_EQ(en().sleepTimerOff(), u"Off");
}
