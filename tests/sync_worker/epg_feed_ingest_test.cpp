/*
 * Checks what EpgFeedIngest leaves in the programme database after reading a TV guide. Each test
 * gets a new database below a temporary documents folder; ingest() runs one guide to its end under
 * a small size bound. Many tests store feed_v1.xml, send a second guide that is newer, broken or
 * empty, and compare titles, counts, channel names and the feed row with what was there before.
 * The rule behind them is that a guide which fails leaves the stored feed as it was, while one
 * that succeeds replaces its own feed and no other.
 */
#include "sync_worker/epg_feed_ingest.h"

#include "services/database/epg_program_db.h"
#include "services/storage/app_documents.h"
#include "support/gzip_data.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace kivo;
using kivo::test::gzipData;
using kivo::test::runTask;

namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a result; a missing file fails
// the test and yields empty bytes.
QByteArray fixture(const char *name) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QStringList titles(const std::vector<EpgProgram> &programs) {
    QStringList out;
    for (const EpgProgram &p : programs)
        out << p.title;
    return out;
}

constexpr qint64 kDec15 = 1'765'756'800'000; // 2025-12-15T00:00:00Z
// Queries run from 0 to kDec15 + 2 * kYear, which is 2027-12-15 and so lies past the programmes
// that start in December 2026.
constexpr qint64 kYear = 365LL * 86'400'000;
const QString kUrl = QStringLiteral("http://guides.example/feed.xml");
// A small input bound stands for the real one, which is too large to build here.
constexpr qint64 kTestMaxInput = 1 << 20;

class EpgFeedIngestTest : public ::testing::Test {
protected:
    // The folder is set before the database is made, because the database file lies below it, at
    // Documents/KIVO/epg_programs.db.
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        db = std::make_unique<EpgProgramDb>(QStringLiteral("default"),
                                            EpgProgramDb::Options{WorkPacer::headless()});
    }
    void TearDown() override {
        db->close();
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    // Each call uses a new EpgFeedIngest, so only the database carries state from one guide to the
    // next. A failure leaves here as an exception. The result counts the programmes read from the
    // guide, which can be more than the rows stored.
    qint64 ingest(const QByteArray &bytes, std::optional<QString> encoding = std::nullopt,
                  const QString &url = kUrl) {
        EpgFeedIngest feeds;
        feeds.limits.maxInputBytes = kTestMaxInput;
        return runTask(feeds.ingestFeed(bytes, std::move(encoding), *db, url), std::chrono::seconds(120));
    }
    // Titles come back in order of start time, not in the order of the guide.
    QStringList newsTitles() {
        return titles(runTask(db->programsForChannel(QStringLiteral("news.example"), 0, kDec15 + 2 * kYear)));
    }

    // Declared before db and so destroyed after it, which keeps the directory in place while the
    // database object still exists.
    kivo::test::TempDir dir;
    std::unique_ptr<EpgProgramDb> db;
};

TEST_F(EpgFeedIngestTest, FixturesAreValidXmltv) {
    KIVO_REQUIRE_PROGRAM("tv_validate_file");
    for (const char *name : {"feed_v1.xml", "feed_v2.xml"}) {
        QProcess p;
        // The DTD comes from the local package, never from the network.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("tv_validate_file"),
                {QStringLiteral(KIVO_TEST_DATA_DIR "/") + QString::fromLatin1(name)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << name << p.readAllStandardOutput().toStdString()
                                   << p.readAllStandardError().toStdString();
    }
}

TEST_F(EpgFeedIngestTest, PlainAndGzipFeedsAreStoredWithTheirChannelsAndFeedRow) {
    const QByteArray plain = fixture("feed_v1.xml");
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> encoding;
        QString url;
    };
    // One guide, plain and packed. Where a packed case names no encoding, the ingest has to find
    // out from the bytes or the address.
    const std::vector<Case> cases = {
        {"plain", plain, std::nullopt, kUrl},
        {"gzip magic", gzipData(plain), std::nullopt, kUrl},
        {"gzip encoding", gzipData(plain), QStringLiteral("gzip"), kUrl},
        {"gz address", gzipData(plain), std::nullopt, QStringLiteral("http://guides.example/feed.xml.gz")},
    };
    for (const Case &c : cases) {
        // Without this the last case, whose address differs, would add its three programmes to
        // those of kUrl and the count would be six.
        runTask(db->clear());
        EXPECT_EQ(ingest(c.bytes, c.encoding, c.url), 3) << c.name;
        EXPECT_EQ(runTask(db->countPrograms()), 3) << c.name;
        EXPECT_TRUE(runTask(db->hasFeed(c.url))) << c.name;
        EXPECT_EQ(runTask(db->listFeedUrls({c.url})), QSet<QString>({c.url})) << c.name;
        EXPECT_EQ(runTask(db->loadChannelNames()),
                  (QHash<QString, QString>{{"news.example", "News 24"}, {"kids.example", "Kids & Family"}}))
            << c.name;
    }
    // The database now holds only the last case, so the details below are those of the packed
    // guide from the .gz address.
    const auto kids = runTask(db->programsForChannel(QStringLiteral("kids.example"), 0, kDec15 + 2 * kYear));
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].title, "Cartoon Hour");
    // This is kDec15 plus 365 days and six and a half hours, so 2026-12-15.
    EXPECT_EQ(kids[0].start.msSinceEpoch(), 1'797'316'200'000); // 06:30 UTC
    EXPECT_EQ(kids[0].description, QStringLiteral("Animated shorts."));
    EXPECT_EQ(newsTitles(), QStringList({"Morning Headlines", "World Report"}));
    const auto morning = runTask(db->searchTitles(QStringLiteral("morning"), 0, kDec15 + 2 * kYear, 5));
    ASSERT_EQ(morning.size(), 1u);
    EXPECT_EQ(morning[0].imageUrl, QStringLiteral("http://img.example/morning.jpg"));
}

TEST_F(EpgFeedIngestTest, ANewGuideReplacesTheFeedAndLeavesOtherFeedsAlone) {
    ingest(fixture("feed_v1.xml"));
    ingest(fixture("feed_v1.xml"), std::nullopt, QStringLiteral("http://other.example/guide.xml"));
    EXPECT_EQ(ingest(fixture("feed_v2.xml")), 1);
    // kUrl went from three programmes to one and the other feed keeps its three, so 1 + 3.
    EXPECT_EQ(runTask(db->countPrograms()), 4);
    // "Morning Headlines" can now come only from the other feed, since kUrl holds just the new
    // guide's programme.
    EXPECT_EQ(titles(runTask(db->searchTitles(QStringLiteral("headlines"), 0, kDec15 + 2 * kYear, 10))),
              QStringList({"Morning Headlines", "Tuesday Headlines"}));
    const auto names = runTask(db->loadChannelNames());
    EXPECT_EQ(names.size(), 2);
    EXPECT_TRUE(runTask(db->hasFeed(QStringLiteral("http://other.example/guide.xml"))));
}

TEST_F(EpgFeedIngestTest, AGuideThatFailsKeepsTheStoredProgrammes) {
    ASSERT_EQ(ingest(fixture("feed_v1.xml")), 3);
    QByteArray oversize = fixture("feed_v2.xml");
    // Pads with spaces to 1,048,577 bytes, one over the bound. They go before the closing tag, so
    // the guide stays well-formed and its size is the only reason to refuse it.
    oversize.insert(oversize.indexOf("</tv>"),
                    QByteArray(kTestMaxInput - oversize.size() + 1, ' '));
    QByteArray cut = fixture("feed_v2.xml");
    // Cuts off the closing tag, so the guide breaks only at its very end, after good content.
    cut.chop(30);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"malformed", cut},
        {"unreadable gzip", gzipData(fixture("feed_v2.xml")).left(60)},
        {"over the size limit", oversize},
    };
    for (const Case &c : cases) {
        try {
            ingest(c.bytes);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const DecodeError &error) {
            EXPECT_TRUE(error.message().startsWith(u"epg parse failed: ")) << error.message().toStdString();
        }
        EXPECT_EQ(newsTitles(), QStringList({"Morning Headlines", "World Report"})) << c.name;
        EXPECT_EQ(runTask(db->countPrograms()), 3) << c.name;
        EXPECT_TRUE(runTask(db->hasFeed(kUrl))) << c.name;
        EXPECT_EQ(runTask(db->loadChannelNames()).value(QStringLiteral("news.example")), "News 24") << c.name;
    }
}

TEST_F(EpgFeedIngestTest, ADatabaseFailureWhileStoringKeepsTheStoredFeed) {
    ASSERT_EQ(ingest(fixture("feed_v1.xml")), 3);
    // A second connection to the same file plants a trigger that refuses the one programme of
    // feed_v2.xml. The guide itself is sound, so the failure can arise only while its rows are
    // being stored.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(
                  dir.filePath(QStringLiteral("Documents/KIVO/epg_programs.db")).toUtf8().constData(), &raw),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  raw,
                  "CREATE TRIGGER refuse BEFORE INSERT ON epg_programs WHEN NEW.title = 'Tuesday Headlines' "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The trigger is part of the file's schema, so it outlives this connection and acts on the
    // inserts made through db.
    sqlite3_close(raw);
    EXPECT_THROW(ingest(fixture("feed_v2.xml")), DatabaseError);
    EXPECT_EQ(newsTitles(), QStringList({"Morning Headlines", "World Report"}));
    EXPECT_EQ(runTask(db->countPrograms()), 3);
    EXPECT_TRUE(runTask(db->hasFeed(kUrl)));
}

TEST_F(EpgFeedIngestTest, OfProgrammesWithOneKeyTheFirstInTheGuideIsStored) {
    // The first and third programmes share channel, times and title and differ only in their
    // description. The second has blanks around its channel id, which must still count as
    // news.example, and it starts earlier though it comes later in the guide.
    const QByteArray bytes =
        "<?xml version='1.0'?><tv><channel id='news.example'><display-name>News</display-name></channel>"
        "<programme channel='news.example' start='20261215060000 +0000' stop='20261215070000 +0000'>"
        "<title>Same</title><desc>first</desc></programme>"
        "<programme channel=' news.example ' start='20261215050000 +0000' stop='20261215060000 +0000'>"
        "<title>Earlier &amp; more</title><icon src='http://img.example/?a=1&amp;b=2'/></programme>"
        "<programme channel='news.example' start='20261215060000 +0000' stop='20261215070000 +0000'>"
        "<title>Same</title><desc>second</desc></programme></tv>";
    // All three programmes read are counted here, while the last line of the test finds two rows
    // stored.
    EXPECT_EQ(ingest(bytes), 3);
    const auto news = runTask(db->programsForChannel(QStringLiteral("news.example"), 0, kDec15 + 2 * kYear));
    EXPECT_EQ(titles(news), QStringList({"Earlier & more", "Same"}));
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].imageUrl, QStringLiteral("http://img.example/?a=1&b=2"));
    // A programme without a <desc> has no description at all, which is not the same as an empty
    // one.
    EXPECT_EQ(news[0].description, std::nullopt);
    EXPECT_EQ(news[1].description, QStringLiteral("first"));
    EXPECT_EQ(runTask(db->countPrograms()), 2);
}

TEST_F(EpgFeedIngestTest, AGuideOfExactlyTheSizeLimitIsStored) {
    QByteArray bytes = fixture("feed_v2.xml");
    // One space fewer than in the oversize case above: the bound itself is still allowed.
    bytes.insert(bytes.indexOf("</tv>"), QByteArray(kTestMaxInput - bytes.size(), ' '));
    ASSERT_EQ(bytes.size(), kTestMaxInput);
    EXPECT_EQ(ingest(bytes), 1);
}

TEST_F(EpgFeedIngestTest, AnAnswerWithNoChannelAndNoProgrammeKeepsTheStoredFeedAndSaysWhy) {
    ASSERT_EQ(ingest(fixture("feed_v1.xml")), 3);
    const QString page = QStringLiteral("epg parse failed: the answer is a web page, not a guide");
    const QString empty = QStringLiteral("epg parse failed: the guide lists no channel and no programme");
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> encoding;
        QString reason;
    };
    const QByteArray portal = "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                              "<body><form action='/login'><input name='user'></form></body></html>";
    // The reason depends on the content after unpacking. An HTML page is recognised despite a byte
    // order mark, leading blanks or capital letters; other well-formed XML without channels or
    // programmes gets the second reason, whatever its root element.
    const std::vector<Case> cases = {
        {"portal page", portal, std::nullopt, page},
        {"maintenance page after a BOM", "\xEF\xBB\xBF\n  <HTML><body>Down for maintenance</body></HTML>",
         std::nullopt, page},
        {"well-formed page without a doctype", "<page><body>Log in</body></page>", std::nullopt, empty},
        {"empty tv", "<tv></tv>", std::nullopt, empty},
        {"empty tv with a declaration", "<?xml version=\"1.0\"?><tv/>", std::nullopt, empty},
        {"gzip of an empty tv", gzipData("<tv></tv>"), QStringLiteral("gzip"), empty},
    };
    for (const Case &c : cases) {
        try {
            ingest(c.bytes, c.encoding);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.message().toStdString(), c.reason.toStdString()) << c.name;
        }
        EXPECT_EQ(newsTitles(), QStringList({"Morning Headlines", "World Report"})) << c.name;
        EXPECT_EQ(runTask(db->countPrograms()), 3) << c.name;
        EXPECT_TRUE(runTask(db->hasFeed(kUrl))) << c.name;
        EXPECT_EQ(runTask(db->loadChannelNames()).value(QStringLiteral("news.example")), "News 24") << c.name;
    }
}

TEST_F(EpgFeedIngestTest, AGuideListingItsChannelsAndNoProgrammeEmptiesTheFeed) {
    ASSERT_EQ(ingest(fixture("feed_v1.xml")), 3);
    // One listed channel is enough to make this a real guide, unlike the empty ones above. It
    // therefore replaces the feed: the three programmes go, and so does the name of kids.example.
    EXPECT_EQ(ingest("<tv><channel id='news.example'><display-name>News 24</display-name></channel></tv>"),
              0);
    EXPECT_EQ(runTask(db->countPrograms()), 0);
    EXPECT_EQ(runTask(db->loadChannelNames()).keys(), QStringList{QStringLiteral("news.example")});
}

TEST_F(EpgFeedIngestTest, RowsLeftAsideByAnUnfinishedIngestAreSweptFirst) {
    ingest(fixture("feed_v1.xml"));
    PackedRow leftover{{QStringLiteral("channel_id"), QStringLiteral("news.example")},
                       {QStringLiteral("start_ms"), kDec15},
                       {QStringLiteral("end_ms"), kDec15 + 1},
                       {QStringLiteral("title"), QStringLiteral("Leftover")}};
    // Puts a row under the staging address of kUrl, as an ingest that stopped halfway would leave
    // it. If it were not swept, "Leftover" would show up beside the new title and the count would
    // be two.
    runTask(db->insertPrograms(EpgProgramDb::stagingFeedUrl(kUrl), {leftover}));
    EXPECT_EQ(ingest(fixture("feed_v2.xml")), 1);
    EXPECT_EQ(newsTitles(), QStringList({"Tuesday Headlines"}));
    EXPECT_EQ(runTask(db->countPrograms()), 1);
}

} // namespace
