/*
 * Checks importing, naming, choosing and removing caption fonts against real files in a temporary
 * directory. The fixture points the path provider and the preference store at that directory, and
 * providers built by make() share the one store, so a second provider of a profile shows what the
 * first one saved. Results are read from the provider and from a listing of its fonts folder, so
 * list and disk are compared. Tests that import a font need the DejaVu file of the system and are
 * skipped without it.
 */
#include "providers/caption_style_provider.h"

#include "platform/path_provider.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Any id other than "default" gets its own subfolder for fonts, see fontFiles().
const QString kKidProfile = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// Keeps the four folders below one root, so the tests touch nothing in the user's own. The support
// folder matters most here: it holds preferences.json and caption_fonts.
class FolderPaths : public PathProvider {
public:
    explicit FolderPaths(QString root) : m_root(std::move(root)) {}
    QString temporaryPath() override { return m_root + QStringLiteral("/tmp"); }
    QString applicationDocumentsPath() override { return m_root + QStringLiteral("/docs"); }
    QString applicationCachePath() override { return m_root + QStringLiteral("/cache"); }
    QString applicationSupportPath() override { return m_root + QStringLiteral("/support"); }

private:
    QString m_root;
};

class CaptionStyleProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any make(), since the provider finds its fonts folder through the support
        // path.
        PathProvider::install(std::make_unique<FolderPaths>(dir.path()));
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    // The order matters: the providers hold a plain pointer to the store, so they go first, and
    // the flush needs the store and its folder to be still there.
    void TearDown() override {
        providers.clear();
        runTask(prefs->flush());
        PathProvider::install(nullptr);
    }

    // Returns only after the first load has ended, so tests can read settings at once. The
    // reference stays valid over later calls, because the vector moves only the owning pointers
    // when it grows.
    CaptionStyleProvider &make(const QString &profileId = QStringLiteral("default")) {
        CaptionStyleProvider::Options o;
        o.prefs = prefs.get();
        o.onSyncableChange = [this] { ++syncs; };
        // Takes the place of the real font registration: it notes the family and reports success
        // for any file that isn't empty.
        o.registerFont = [this](const QString &family, const QByteArray &bytes) {
            registered.append(family);
            return !bytes.isEmpty();
        };
        providers.push_back(std::make_unique<CaptionStyleProvider>(profileId, std::move(o)));
        CaptionStyleProvider &p = *providers.back();
        // ASSERT_TRUE can't be used here, as it returns without a value.
        EXPECT_TRUE(runUntil([&] { return !p.loading(); }, 10s));
        return p;
    }

    QString copyOf(const QString &source, const QString &name) {
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        // QFile::copy never overwrites, so an earlier copy of the same name has to go first.
        QFile::remove(path);
        QFile::copy(source, path);
        return path;
    }

    // The default profile's files lie directly in caption_fonts, those of others in a folder named
    // by the profile id. Only files are listed, so such folders don't show up for the default
    // profile, and a missing folder gives an empty list.
    QStringList fontFiles(const CaptionStyleProvider &p) const {
        return QDir(dir.filePath(QStringLiteral("support/caption_fonts") +
                                 (p.profileId() == u"default" ? QString() : u'/' + p.profileId())))
            .entryList(QDir::Files, QDir::Name);
    }

    // Declared first and so destroyed last, after the store and the providers that use its files.
    TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::vector<std::unique_ptr<CaptionStyleProvider>> providers;
    QStringList registered;
    int syncs = 0;
};

} // namespace

TEST_F(CaptionStyleProviderTest, ImportsFontsUnderTheirFamilyAndReplacesTheFileOfThatFamily) {
    if (!QFile::exists(kDejaVu))
        GTEST_SKIP() << "needs the package fonts-dejavu-core";
    CaptionStyleProvider &p = make();
    EXPECT_EQ(p.extraFontsDir(), std::nullopt);

    // An import yields nullopt on success and an error code otherwise. The stored name comes from
    // the font's family, not from the picked file: "any name.TTF" becomes "DejaVu_Sans" plus the
    // extension in lower case.
    EXPECT_EQ(runTask(p.importFontFile(copyOf(kDejaVu, QStringLiteral("any name.TTF")))), std::nullopt);
    EXPECT_EQ(fontFiles(p), QStringList{QStringLiteral("DejaVu_Sans.ttf")});
    EXPECT_EQ(p.settings().fontFamily, QStringLiteral("DejaVu Sans"));
    // An import also selects the new font, which turns the preset into custom.
    EXPECT_EQ(p.settings().preset, CaptionPreset::custom);
    ASSERT_EQ(p.customFonts().size(), 1);
    EXPECT_EQ(p.customFonts().first().fileName, QStringLiteral("DejaVu_Sans.ttf"));
    EXPECT_EQ(registered, QStringList{QStringLiteral("DejaVu Sans")});
    EXPECT_EQ(p.extraFontsDir(), dir.filePath(QStringLiteral("support/caption_fonts")));

    // A second import of the family writes "_2" and drops the first; a third goes back.
    EXPECT_EQ(runTask(p.importFontFile(copyOf(kDejaVu, QStringLiteral("again.ttf")))), std::nullopt);
    EXPECT_EQ(fontFiles(p), QStringList{QStringLiteral("DejaVu_Sans_2.ttf")});
    EXPECT_EQ(runTask(p.importFontFile(copyOf(kDejaVu, QStringLiteral("third.ttf")))), std::nullopt);
    EXPECT_EQ(fontFiles(p), QStringList{QStringLiteral("DejaVu_Sans.ttf")});
    // Three imports of one family still leave a single entry, now naming the file of the third.
    ASSERT_EQ(p.customFonts().size(), 1);

    // A new provider of the profile reads all of it back.
    CaptionStyleProvider &again = make();
    EXPECT_EQ(again.settings().fontFamily, QStringLiteral("DejaVu Sans"));
    ASSERT_EQ(again.customFonts().size(), 1);
    EXPECT_EQ(again.customFonts().first().fileName, QStringLiteral("DejaVu_Sans.ttf"));
    EXPECT_GT(syncs, 0);

    // Removing the font in use deletes its file and clears the family.
    runTask(p.removeCustomFont(p.customFonts().first()));
    EXPECT_TRUE(fontFiles(p).isEmpty());
    EXPECT_TRUE(p.customFonts().isEmpty());
    EXPECT_EQ(p.settings().fontFamily, std::nullopt);
    EXPECT_EQ(p.settings().preset, CaptionPreset::custom);
}

TEST_F(CaptionStyleProviderTest, RefusedImportsChangeNothing) {
    if (!QFile::exists(kDejaVu))
        GTEST_SKIP() << "needs the package fonts-dejavu-core";
    CaptionStyleProvider &p = make(kKidProfile);
    // A copy taken before the imports; comparing the JSON forms covers each setting that is
    // stored.
    const CaptionStyleSettings before = p.settings();
    QFile notAFont(dir.filePath(QStringLiteral("in/notes.ttf")));
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    ASSERT_TRUE(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("plain text, no font tables");
    // Closing writes out the buffered text, so the import below reads the whole file.
    notAFont.close();
    // The first file holds valid font data, so its extension alone gets it refused. The second has
    // a good extension but doesn't exist, and the third can be read but yields no family.
    const std::pair<QString, const char *> cases[] = {
        {copyOf(kDejaVu, QStringLiteral("DejaVuSans.woff")), "badFormat"},
        {dir.filePath(QStringLiteral("in/missing.otf")), "notFound"},
        {notAFont.fileName(), "noFamily"},
    };
    for (const auto &[path, code] : cases)
        EXPECT_EQ(runTask(p.importFontFile(path)), QString::fromLatin1(code)) << path.toStdString();
    EXPECT_TRUE(p.customFonts().isEmpty());
    EXPECT_TRUE(fontFiles(p).isEmpty());
    EXPECT_EQ(p.settings().toJson(), before.toJson());
}

TEST_F(CaptionStyleProviderTest, FontsByNameAndTheLook) {
    CaptionStyleProvider &p = make();
    EXPECT_FALSE(runTask(p.addCustomFontByName(QStringLiteral("   "))));
    // The name is trimmed and matched without regard to case, giving "Arial". It is selected
    // without becoming a custom entry, unlike "Noto Serif" below.
    EXPECT_TRUE(runTask(p.addCustomFontByName(QStringLiteral(" arial "))));
    EXPECT_EQ(p.settings().fontFamily, QStringLiteral("Arial"));
    EXPECT_TRUE(p.customFonts().isEmpty());
    EXPECT_TRUE(runTask(p.addCustomFontByName(QStringLiteral("Noto Serif"))));
    // The same name in another case finds the existing entry, and the first spelling is kept.
    EXPECT_TRUE(runTask(p.addCustomFontByName(QStringLiteral("noto serif"))));
    ASSERT_EQ(p.customFonts().size(), 1);
    EXPECT_EQ(p.settings().fontFamily, QStringLiteral("Noto Serif"));
    // Fonts by name only: no fonts folder for the engine.
    EXPECT_EQ(p.extraFontsDir(), std::nullopt);

    runTask(p.applyPreset(CaptionPreset::boxed));
    // Set between two presets to show that applying a preset leaves this choice alone.
    runTask(p.setPreferAss(false));
    runTask(p.applyPreset(CaptionPreset::shadow));
    EXPECT_EQ(p.settings().preset, CaptionPreset::shadow);
    EXPECT_FALSE(p.settings().preferAss);
    EXPECT_EQ(make().settings().toJson(), p.settings().toJson());

    // Another profile has its own look.
    runTask(p.bindProfile(kKidProfile));
    // The task of bindProfile() ends only when the other profile is loaded, so no waiting is
    // needed.
    EXPECT_FALSE(p.loading());
    EXPECT_EQ(p.settings().toJson(), CaptionStyleSettings().toJson());
    EXPECT_TRUE(p.customFonts().isEmpty());
}

// The stored list is synced from other devices: a file name in it that is
// not a plain name inside the fonts folder deletes nothing on removal.
TEST_F(CaptionStyleProviderTest, RemovingAFontDeletesOnlyAPlainFileOfTheFontsFolder) {
    QDir().mkpath(dir.filePath(QStringLiteral("support/caption_fonts/sub")));
    const QString outside = dir.filePath(QStringLiteral("support/victim.ttf"));
    const QString nested = dir.filePath(QStringLiteral("support/caption_fonts/sub/inner.ttf"));
    const QString own = dir.filePath(QStringLiteral("support/caption_fonts/Own.ttf"));
    for (const QString &path : {outside, nested, own}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
    }
    // The link has a plain name inside the folder, but its target lies outside.
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("support/caption_fonts/link.ttf"))));
    const QList<CustomCaptionFont> stored{
        {QStringLiteral("Up"), QStringLiteral("../victim.ttf")},
        {QStringLiteral("Absolute"), outside},
        {QStringLiteral("Nested"), QStringLiteral("sub/inner.ttf")},
        {QStringLiteral("Back"), QStringLiteral("sub\\inner.ttf")},
        {QStringLiteral("Link"), QStringLiteral("link.ttf")},
        {QStringLiteral("Own"), QStringLiteral("Own.ttf")},
    };
    // Stored before make(), so the provider loads the entries as it would a synced list.
    runTask(LibraryStore(QStringLiteral("default"), prefs.get()).saveCustomCaptionFonts(stored));
    CaptionStyleProvider &p = make();
    // Loading drops none of the odd names, so it is the removal that has to tell them apart.
    ASSERT_EQ(p.customFonts().size(), stored.size());
    // Goes over the test's own list, because each removal changes the provider's.
    for (const CustomCaptionFont &font : stored)
        runTask(p.removeCustomFont(font));
    // Every entry leaves the list, even where its file is kept.
    EXPECT_TRUE(p.customFonts().isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_FALSE(QFile::exists(own));
}

TEST(CaptionFontStem, KeepsLettersDigitsAndDashes) {
    // A run of blanks becomes one underscore, and blanks at the ends vanish. Other characters are
    // dropped, so "../../etc" gives "etc"; if nothing is left, as with the two stars, the stem is
    // "caption_font". Device names reserved by Windows get that stem too, in any case, while
    // "Console" and "COM10" only resemble them and stay.
    const std::pair<const char16_t *, const char *> cases[] = {
        {u"DejaVu Sans", "DejaVu_Sans"},
        {u"  Noto   Sans  CJK ", "Noto_Sans_CJK"},
        {u"Font-Name_1", "Font-Name_1"},
        {u"Caf\u00e9 Script", "Caf_Script"},
        {u"\u2605\u2606", "caption_font"},
        {u"../../etc", "etc"},
        {u"CON", "caption_font"},
        {u"nul", "caption_font"},
        {u"Com1", "caption_font"},
        {u"LPT9", "caption_font"},
        {u"Console", "Console"},
        {u"COM10", "COM10"},
    };
    for (const auto &[family, stem] : cases)
        EXPECT_EQ(CaptionStyleProvider::safeFontStem(QString::fromUtf16(family)), QString::fromLatin1(stem));
    // 200 letters are cut to the limit.
    EXPECT_EQ(CaptionStyleProvider::safeFontStem(QString(200, u'a')).size(), CaptionStyleProvider::kMaxFontStemLength);
}
