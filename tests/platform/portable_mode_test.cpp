/*
 * Checks when the program runs portable, keeping its files beside itself, and where those files
 * then go. The decision takes the environment and the program folder: an install location rules
 * portable mode out, then KIVO_PORTABLE decides, then marker files. A positive decision puts a
 * path provider in place for the whole process, and the documents, preference and avatar stores
 * take their folders from it. The Windows path rules work on text alone; the other tests use real
 * temporary folders. Whoever installs a provider must remove it again, or later tests inherit it.
 */
#include "platform/portable_mode.h"

#include "core/errors.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_avatar_store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::portable;

namespace {

// ProgramW6432 is blank on purpose: a blank root must be skipped and not match as a prefix of any
// path.
const EnvironmentMap kWindowsEnv = {
    {"LOCALAPPDATA", "C:\\Users\\Ana\\AppData\\Local"},
    {"ProgramFiles", "C:\\Program Files"},
    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "  "},
};

// None of these folders has to exist. Case, slash direction and a trailing separator do not
// matter, but whole folder names must match, so "Program FilesX" and "MyWindowsApps" fail. Below
// Program Files the path must also name kivo: Vendor\Kivo counts, Tools\Player does not. Under
// LOCALAPPDATA just Programs\KIVO itself counts and not its bin folder, while a WindowsApps folder
// counts on any drive.
TEST(PortableModeTest, WindowsInstallFoldersAsText) {
    struct Case {
        const char *folder;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"C:\\Program Files\\KIVO", true},
        {"c:/program files/kivo/", true},
        {"C:\\Program Files\\Vendor\\Kivo", true},
        {"C:\\Program Files (x86)\\kivo", true},
        {"C:\\Program Files\\Tools\\Player", false},
        {"C:\\Program Files", false},
        {"C:\\Program FilesX\\kivo", false},
        {"D:\\Apps\\kivo", false},
        {"C:\\Users\\Ana\\AppData\\Local\\Programs\\KIVO", true},
        {"c:\\users\\ana\\appdata\\local\\programs\\kivo\\", true},
        {"C:\\Users\\Ana\\AppData\\Local\\Programs\\KIVO\\bin", false},
        {"C:\\Program Files\\WindowsApps\\Kivo_1.0_x64\\app", true},
        {"D:\\windowsapps\\anything\\", true},
        {"D:\\MyWindowsApps\\kivo", false},
        {"/opt/kivo", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(looksLikeWindowsInstallDir(QString::fromUtf8(c.folder), kWindowsEnv), c.installed);
    }
}

// The variable is brought to one form before comparing: outer blanks, doubled or trailing
// separators, slash direction and letter case all drop out.
TEST(PortableModeTest, LocalAppDataWrittenDifferentlyStillMatches) {
    const QString folder = QStringLiteral("C:/Users/Ana/AppData/Local/Programs/KIVO");
    for (const char *value : {"C:\\Users\\Ana\\AppData\\Local\\", "c:\\\\users\\\\ana\\\\appdata\\\\local",
                              "  C:/USERS/Ana/AppData/Local//  "}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(looksLikeWindowsInstallDir(folder, {{"LOCALAPPDATA", QString::fromUtf8(value)}}));
    }
    // If a blank value were taken as an empty root, joining it with /Programs/KIVO would match
    // this very folder.
    EXPECT_FALSE(looksLikeWindowsInstallDir(QStringLiteral("/Programs/KIVO"), {{"LOCALAPPDATA", "  "}}));
}

// A recognised word in KIVO_PORTABLE settles the matter both ways, after trimming and ignoring
// case, so "  Off " beats an existing marker. An unknown word such as "maybe" or an empty value
// counts as unset, and either marker name then suffices.
TEST(PortableModeTest, ResolvesFromVariableAndMarkers) {
    struct Case {
        const char *label;
        std::optional<QString> variable;
        std::vector<const char *> markers;
        bool portable;
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, {}, false},
        {"marker portable", std::nullopt, {"portable"}, true},
        {"marker portable.txt", std::nullopt, {"portable.txt"}, true},
        {"variable on", QStringLiteral("1"), {}, true},
        {"variable Yes with blanks", QStringLiteral("  Yes "), {}, true},
        {"variable TRUE", QStringLiteral("TRUE"), {}, true},
        {"variable on word", QStringLiteral("on"), {}, true},
        {"Off with blanks beats marker", QStringLiteral("  Off "), {"portable"}, false},
        {"0 beats portable.txt", QStringLiteral("0"), {"portable.txt"}, false},
        {"no", QStringLiteral("no"), {"portable", "portable.txt"}, false},
        {"false", QStringLiteral("false"), {"portable"}, false},
        {"other word falls to markers", QStringLiteral("maybe"), {"portable.txt"}, true},
        {"other word without markers", QStringLiteral("maybe"), {}, false},
        {"empty falls to markers", QStringLiteral(""), {"portable"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each row, so markers of an earlier row cannot switch a later one to
        // portable.
        test::TempDir dir;
        for (const char *marker : c.markers)
            dir.write(QString::fromUtf8(marker), "");
        // A row without a value leaves the key out, while the row with "" sets it to empty text.
        // Both must fall through to the markers.
        EnvironmentMap env;
        if (c.variable)
            env.insert(QStringLiteral("KIVO_PORTABLE"), *c.variable);
        EXPECT_EQ(resolvePortableMode(env, dir.path()), c.portable);
    }
}

// Being installed outranks both ways of asking for portable mode: the first check has the variable
// set to 1 and a marker in place and is still refused.
TEST(PortableModeTest, InstallFolderNeverRunsPortable) {
    // The folders exist on this machine so the marker files can be written.
    test::TempDir root;
    const QString programFiles = root.mkdir(QStringLiteral("Program Files"));
    const QString installed = root.mkdir(QStringLiteral("Program Files/KIVO"));
    root.write(QStringLiteral("Program Files/KIVO/portable"), "");
    const QString tools = root.mkdir(QStringLiteral("Program Files/Tools/Player"));
    root.write(QStringLiteral("Program Files/Tools/Player/portable.txt"), "");
    const EnvironmentMap env = {{"ProgramFiles", programFiles}, {"KIVO_PORTABLE", "1"}};

    EXPECT_FALSE(resolvePortableMode(env, installed));
    // Program Files alone is no obstacle. This folder does not name kivo, so its marker is enough
    // without the variable.
    EXPECT_TRUE(resolvePortableMode({{"ProgramFiles", programFiles}}, tools));
}

TEST(PortableModeTest, FoldersLieBelowDataAndAreCreatedAgain) {
    test::TempDir dir;
    EXPECT_EQ(portableDataRoot(dir.path()), QDir(dir.path()).filePath(QStringLiteral("data")));
    EXPECT_EQ(portableMarkerPath(dir.path()), QDir(dir.path()).filePath(QStringLiteral("portable")));

    // Each of the four folders is asked for before its existence is checked, because asking is
    // what is expected to create it.
    PortablePathProvider provider(portableDataRoot(dir.path()));
    const QString data = dir.filePath(QStringLiteral("data"));
    EXPECT_EQ(provider.temporaryPath(), data + QStringLiteral("/tmp"));
    EXPECT_EQ(provider.applicationDocumentsPath(), data + QStringLiteral("/documents"));
    EXPECT_EQ(provider.applicationCachePath(), data + QStringLiteral("/cache"));
    EXPECT_EQ(provider.applicationSupportPath(), data + QStringLiteral("/support"));
    for (const char *name : {"tmp", "documents", "cache", "support"})
        EXPECT_TRUE(QFileInfo(data + QLatin1Char('/') + QLatin1String(name)).isDir()) << name;

    // The provider must not rely on a folder it made earlier: after the cache is deleted while
    // running, the next request creates it again.
    ASSERT_TRUE(QDir(data + QStringLiteral("/cache")).removeRecursively());
    EXPECT_EQ(provider.applicationCachePath(), data + QStringLiteral("/cache"));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/cache")).isDir());
}

TEST(PortableModeTest, FolderThatCannotBeCreatedFails) {
    test::TempDir dir;
    // "data" is a file, so nothing can be created below it.
    dir.write(QStringLiteral("data"), "x");
    // Building the provider stands outside the EXPECT_THROW, so construction has to succeed and
    // the error belongs to the request for a folder.
    PortablePathProvider provider(portableDataRoot(dir.path()));
    EXPECT_THROW(provider.applicationSupportPath(), UserFacingError);
}

TEST(PortableModeTest, RegisteringMovesTheProgramsFiles) {
    test::TempDir dir;
    // Neither variable nor marker is present, so the call reports false and leaves the default
    // provider in place.
    EXPECT_FALSE(registerPortablePathProviderIfNeeded({}, dir.path()));
    EXPECT_FALSE(PathProvider::isReplaced());

    dir.write(QStringLiteral("portable"), "");
    // An ASSERT, since the path checks below mean nothing while the default provider is still
    // active.
    ASSERT_TRUE(registerPortablePathProviderIfNeeded({}, dir.path()));
    EXPECT_TRUE(PathProvider::isReplaced());
    const QString data = dir.filePath(QStringLiteral("data"));
    // The data folder, the preference file and the profile photos follow.
    EXPECT_EQ(AppDocuments::documentsFolder(), data + QStringLiteral("/documents"));
    EXPECT_EQ(PreferenceStore::filePathForProcess(), data + QStringLiteral("/support/preferences.json"));
    EXPECT_EQ(ProfileAvatarStore().folder(), data + QStringLiteral("/support/profile_avatars"));

    // Passing null brings back the default folders. The provider is process-wide, so without this
    // step later tests would use a temporary folder that is gone once this test ends.
    PathProvider::install(nullptr);
    EXPECT_FALSE(PathProvider::isReplaced());
    EXPECT_NE(AppDocuments::documentsFolder(), data + QStringLiteral("/documents"));
}

} // namespace
