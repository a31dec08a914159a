/*
 * Pins down how an update manifest in JSON becomes an AppUpdateInfo, how it is judged against an
 * installed build, and how it is written back. Literal JSON goes through one helper into fromJson,
 * and the tests then look at the fields, the error text or the answers of the resulting value.
 * Reading is lenient with aliases, nulls and malformed optional parts, but strict about a version
 * name, a positive version code and something to download. The later tests take the decoded value
 * on to version comparison, package choice, changelog assembly and output. No state is shared
 * between the tests, so their order does not matter.
 */
#include "core/errors.h"
#include "models/update_manifest.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

using test::parse;
// Exceptions from fromJson pass straight through, so a test that feeds it a bad manifest fails
// unless it goes through errorOf.
AppUpdateInfo manifest(const char *text) { return AppUpdateInfo::fromJson(parse(text)); }

// Gives the DecodeError text, or a null string when the manifest decodes. The expected message
// starts are not empty, so a manifest accepted by mistake fails the startsWith check. Exceptions
// of other types are not caught and fail the test by themselves.
QString errorOf(const char *text) {
    try {
        manifest(text);
    } catch (const DecodeError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(AppUpdateInfo, AliasesAndDefaults) {
    struct Case {
        const char *json;
        const char *versionName;
        std::int64_t versionCode;
        const char *apkUrl;
    };
    // The main key beats its alias, and a null main key counts as missing. In the second row 1.4.2
    // wins over 9.9.9 and 1042.7 is cut to 1042. In the third the number 3 becomes the text "3",
    // and " 12 " is trimmed and read as 12. The last row has no URL at all: a usable package is
    // enough, and apkUrl stays empty.
    const Case cases[] = {
        {R"({"version":"2.0.0","build":"57","url":"https://u/a.zip"})", "2.0.0", 57, "https://u/a.zip"},
        {R"({"versionName":"1.4.2","version":"9.9.9","versionCode":1042.7,"apkUrl":"a","url":"b"})", "1.4.2", 1042, "a"},
        {R"({"versionName":null,"version":3,"versionCode":null,"build":" 12 ","apkUrl":null,"url":"u"})", "3", 12, "u"},
        {R"({"versionName":"1.0.0","versionCode":5,"packages":{"windows":"https://u/w.zip"}})", "1.0.0", 5, ""},
    };
    for (const auto &c : cases) {
        const auto m = manifest(c.json);
        EXPECT_EQ(m.versionName, QLatin1String(c.versionName)) << c.json;
        EXPECT_EQ(m.versionCode, c.versionCode) << c.json;
        EXPECT_EQ(m.apkUrl, QLatin1String(c.apkUrl)) << c.json;
    }
    // The first row names none of the optional keys, so these checks show what a reader gets for
    // missing ones: empty text, false, no value or an empty list.
    const auto m = manifest(cases[0].json);
    EXPECT_EQ(m.changelog, "");
    EXPECT_FALSE(m.force);
    EXPECT_FALSE(m.minVersionCode);
    EXPECT_FALSE(m.channel);
    EXPECT_TRUE(m.packages.isEmpty());
    EXPECT_TRUE(m.releases.isEmpty());

    // An APK entry may be an object or a bare URL string. Of the four entries here, the empty
    // string and the number 3 are dropped without an error, which leaves arm64-v8a and universal
    // in the order they were written.
    const auto full = manifest(R"({"versionName":"1.5.0","versionCode":60,"url":"u","changelog":"c","forceUpdate":true,
        "minVersionCode":40,"baseVersionCode":58,"apkSha256":"ab","publishedAt":"2026-01-02T03:04:05Z","channel":"  beta ",
        "apks":{"arm64-v8a":{"apkUrl":"https://u/arm.apk","apkSha256":"cd"},"universal":"https://u/all.apk","x86":"",
                "bad":3}})");
    EXPECT_TRUE(full.force);
    EXPECT_EQ(full.minVersionCode, 40);
    EXPECT_EQ(full.baseVersionCode, 58);
    EXPECT_EQ(full.channel, "beta");
    // Output carries milliseconds even when the input had none, so 03:04:05Z comes back as
    // 03:04:05.000Z.
    EXPECT_EQ(full.publishedAt->toIso(), "2026-01-02T03:04:05.000Z");
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(full.apks.size(), 2);
    EXPECT_EQ(full.apks[0].first, "arm64-v8a");
    EXPECT_EQ(full.apks[0].second.sha256, "cd");
    EXPECT_EQ(full.apks[1].second.url, "https://u/all.apk");
    // A date that cannot be read leaves the field without a value; it does not reject the
    // manifest.
    EXPECT_FALSE(manifest(R"({"version":"1","build":"1","url":"u","publishedAt":"later","channel":"  "})").publishedAt);
    // Only a JSON boolean switches force on here; the text "true" does not.
    EXPECT_FALSE(manifest(R"({"version":"1","build":"1","url":"u","force":"true"})").force);
}

// Three kinds of failure are told apart by how the message starts: the manifest as a whole, a
// single package or APK entry, and a key of the wrong type, where the message starts with the
// quoted key. A versionCode given as the text "3" is such a type error, although the alias build
// does accept text. An empty or numeric package is skipped, but an object without a usable URL is
// an error.
TEST(AppUpdateInfo, InvalidManifests) {
    struct Case {
        const char *json;
        const char *messageStart;
    };
    const Case cases[] = {
        {R"({"versionCode":3,"url":"u"})", "Invalid update manifest: {"},
        {R"({"versionName":"1.0.0","versionCode":0,"url":"u"})", "Invalid update manifest: "},
        {R"({"versionName":"1.0.0","build":"v57","url":"u"})", "Invalid update manifest: "},
        // Per-ABI packages alone do not make a manifest usable.
        {R"({"versionName":"1.0.0","versionCode":3,"apks":{"universal":"https://u/a.apk"}})", "Invalid update manifest: "},
        {R"({"versionName":"1.0.0","versionCode":3,"packages":{"windows":"","linux":7}})", "Invalid update manifest: "},
        {R"({"versionName":"1.0.0","versionCode":3,"packages":{"windows":{"sha256":"x"}}})",
         "Invalid update package entry: {\"sha256\":\"x\"}"},
        {R"({"versionName":"1.0.0","versionCode":3,"url":"u","apks":{"a":{"url":""}}})", "Invalid update APK entry: "},
        {R"({"versionName":"1.0.0","versionCode":"3","url":"u"})", "\"versionCode\""},
        {R"({"versionName":"1.0.0","versionCode":3,"url":"u","minVersionCode":"2"})", "\"minVersionCode\""},
        {R"({"versionName":"1.0.0","versionCode":3,"url":"u","baseVersionCode":true})", "\"baseVersionCode\""},
    };
    // The second errorOf call sits in the failure message, so it runs only when the check has
    // failed.
    for (const auto &c : cases)
        EXPECT_TRUE(errorOf(c.json).startsWith(QString::fromUtf8(c.messageStart))) << c.json << " -> "
                                                                                     << errorOf(c.json).toStdString();
    // The complete message ends in the rejected manifest as compact JSON, so a report shows what
    // was received.
    EXPECT_EQ(errorOf(R"({"versionCode":3,"url":"u"})"), R"(Invalid update manifest: {"versionCode":3,"url":"u"})");
}

// Newer means that the comparable build number is above the installed one. Required means either
// forced and newer, or installed below minVersionCode. The two can disagree: with code 60, minimum
// 70 and installed 65 the manifest is not newer, yet it is required. Force alone does nothing for
// an installation that already has build 60.
TEST(AppUpdateInfo, NewerRequiredAndMinimumVersions) {
    struct Case {
        const char *json;
        std::int64_t installed;
        bool newer;
        bool required;
    };
    // Rows 2 and 5, counted from zero, are used again by index after the loop, so a row inserted
    // before them shifts those checks.
    const Case cases[] = {
        {R"({"versionName":"1","versionCode":58,"url":"u"})", 57, true, false},
        {R"({"versionName":"1","versionCode":57,"url":"u"})", 57, false, false},
        // Whole build numbers: build 1000 is newer than build 999, and 999 is not newer than 1000.
        {R"({"versionName":"1","versionCode":1000,"url":"u"})", 999, true, false},
        {R"({"versionName":"1","versionCode":999,"url":"u"})", 1000, false, false},
        {R"({"versionName":"1","versionCode":1001,"url":"u"})", 1000, true, false},
        // A per-ABI code states its comparable build number.
        {R"({"versionName":"1","versionCode":2058,"baseVersionCode":58,"url":"u"})", 57, true, false},
        {R"({"versionName":"1","versionCode":2058,"baseVersionCode":58,"url":"u"})", 58, false, false},
        {R"({"versionName":"1","versionCode":60,"force":true,"url":"u"})", 59, true, true},
        {R"({"versionName":"1","versionCode":60,"force":true,"url":"u"})", 60, false, false},
        {R"({"versionName":"1","versionCode":60,"minVersionCode":55,"url":"u"})", 54, true, true},
        {R"({"versionName":"1","versionCode":60,"minVersionCode":55,"url":"u"})", 55, true, false},
        {R"({"versionName":"1","versionCode":1300,"minVersionCode":1200,"url":"u"})", 1100, true, true},
        {R"({"versionName":"1","versionCode":60,"minVersionCode":70,"url":"u"})", 65, false, true},
    };
    for (const auto &c : cases) {
        const auto m = manifest(c.json);
        EXPECT_EQ(m.isNewerThan(c.installed), c.newer) << c.json << " installed " << c.installed;
        EXPECT_EQ(m.isRequiredFor(c.installed), c.required) << c.json << " installed " << c.installed;
    }
    // With baseVersionCode present, 58 is compared and not 2058; without it versionCode itself is
    // used, here 1000.
    EXPECT_EQ(manifest(cases[5].json).effectiveBaseVersionCode(), 58);
    EXPECT_EQ(manifest(cases[2].json).effectiveBaseVersionCode(), 1000);
}

// The caller lists its platform keys by preference, and the first key with a package wins. The
// position inside the JSON does not count.
TEST(AppUpdateInfo, PackagesPerPlatform) {
    const QStringList keys{QStringLiteral("windows-x64"), QStringLiteral("windows")};
    // There is no windows-x64 entry, so the lookup goes on to windows. A bare string gives just
    // the URL: kind reads as zip and the hash has no value.
    auto plain = manifest(R"({"versionName":"1","versionCode":1,"packages":{"windows":"https://u/w.zip"}})");
    auto package = plain.resolvePackage(keys);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->url, "https://u/w.zip");
    EXPECT_EQ(package->kind, "zip");
    EXPECT_FALSE(package->sha256);

    auto both = manifest(R"({"versionName":"1","versionCode":1,"packages":{
        "windows":{"url":"https://u/w.zip"},
        "windows-x64":{"url":"https://u/w64.msi","sha256":"AB12","kind":"msi"},
        "linux":{"url":"https://u/l.tar"}}})");
    package = both.resolvePackage(keys);
    // The x64 package is chosen although windows comes first in the JSON, because windows-x64
    // comes first in the keys.
    EXPECT_EQ(package->url, "https://u/w64.msi");
    EXPECT_EQ(package->sha256, "AB12");
    EXPECT_EQ(package->kind, "msi");
    EXPECT_EQ(both.resolvePackage({QStringLiteral("linux")})->url, "https://u/l.tar");
    // A platform without a package, or an empty key list, gives no value and does not throw.
    EXPECT_FALSE(both.resolvePackage({QStringLiteral("macos")}));
    EXPECT_FALSE(both.resolvePackage({}));
    // A packages value that is not an object is ignored here, since the url already makes the
    // manifest usable.
    EXPECT_FALSE(manifest(R"({"versionName":"1","versionCode":1,"url":"u","packages":[1]})").resolvePackage(keys));
}

// A release entry is read more leniently than the manifest. The title falls back to the version
// name, and baseVersionCode supplies the code when versionCode is missing, with " 41 " trimmed to
// 41. The notes keep their blanks in the field and in the JSON; only the Markdown trims them.
TEST(AppUpdateInfo, ReleaseNotes) {
    const auto r = AppUpdateReleaseNotes::fromJson(parse(R"({"version":"1.2.0","changelog":" Fixes ","baseVersionCode":" 41 "})"));
    EXPECT_EQ(r.versionName, "1.2.0");
    EXPECT_EQ(r.title, "1.2.0");
    EXPECT_EQ(r.notes, " Fixes ");
    EXPECT_EQ(r.versionCode, 41);
    EXPECT_EQ(r.toMarkdown(), "## 1.2.0\n\nFixes");
    EXPECT_EQ(r.toJson().dump(), R"({"versionName":"1.2.0","versionCode":41,"title":"1.2.0","notes":" Fixes "})");

    // Neither the text "7" as versionCode nor "x" as baseVersionCode gives a number, so the code
    // has no value and nothing is thrown.
    EXPECT_EQ(AppUpdateReleaseNotes::fromJson(parse(R"({"versionCode":"7","baseVersionCode":"x"})")).versionCode, std::nullopt);
    EXPECT_EQ(AppUpdateReleaseNotes::fromJson(parse(R"({"versionCode":7.5,"notes":"n"})")).versionCode, 7);
    struct Md {
        const char *json;
        const char *markdown;
    };
    // The heading is the trimmed title, then the trimmed version name, and is left out when both
    // are blank. Blank notes leave the heading alone, without trailing empty lines.
    const Md cases[] = {
        {R"({"title":" Big one ","versionName":"2.0.0","notes":" - a\n- b "})", "## Big one\n\n- a\n- b"},
        {R"({"title":"  ","versionName":" 2.0.0 ","notes":"n"})", "## 2.0.0\n\nn"},
        {R"({"title":"","versionName":"","notes":" only "})", "only"},
        {R"({"title":"T","notes":"  "})", "## T"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateReleaseNotes::fromJson(parse(c.json)).toMarkdown(), QString::fromUtf8(c.markdown)) << c.json;
}

TEST(AppUpdateInfo, ChangelogOfNewerReleases) {
    // A release with a code is kept when that code is above the installed one; one without a code
    // is compared by version name. The 1.1.0 entry has no code on purpose, to exercise the second
    // way.
    const auto m = manifest(R"({"versionName":"1.3.0","versionCode":1003,"url":"u","changelog":"Plain",
        "changelogReleases":[
            {"versionName":"1.3.0","versionCode":1003,"title":"Spring","notes":"Three"},
            {"versionName":"1.2.0","versionCode":999,"notes":"Two"},
            {"versionName":"1.1.0","notes":"One"},
            {"versionName":"1.0.0","notes":"   "},
            "junk"]})");
    ASSERT_EQ(m.releases.size(), 3); // blank notes and non-objects are dropped
    // 1003 and 999 are both above 998, and 1.1.0 is above 1.0.5, so three sections are joined in
    // manifest order.
    EXPECT_EQ(m.changelogFor(998, QStringLiteral("1.0.5")), "## Spring\n\nThree\n\n## 1.2.0\n\nTwo\n\n## 1.1.0\n\nOne");
    // 999 is not above 999 and 1.1.0 equals the installed name, so a single section remains.
    EXPECT_EQ(m.changelogFor(999, QStringLiteral("1.1.0")), "## Spring\n\nThree");
    // A blank installed name does not hold back the release without a code, while 999 is still
    // dropped against 1000.
    EXPECT_EQ(m.changelogFor(1000, QStringLiteral("  ")), "## Spring\n\nThree\n\n## 1.1.0\n\nOne");
    // No release is newer, so the plain changelog text is used instead of an empty result.
    EXPECT_EQ(m.changelogFor(1003, QStringLiteral("1.3.0")), "Plain");
    EXPECT_EQ(manifest(R"({"versionName":"1","versionCode":1,"url":"u","changelog":"c"})").changelogFor(0, QString()), "c");
    // "releases" wins over "changelogReleases" unless it is null.
    EXPECT_TRUE(manifest(R"({"versionName":"1","versionCode":1,"url":"u","releases":{},
        "changelogReleases":[{"notes":"x"}]})").releases.isEmpty());
    EXPECT_EQ(manifest(R"({"versionName":"1","versionCode":1,"url":"u","releases":null,
        "changelogReleases":[{"notes":"x"}]})").releases.size(), 1);
}

// The three parts are compared as numbers, so 1.4.2 is below 1.4.10. Outer blanks and a suffix
// such as -beta do not count. Text that does not begin with three numeric parts ranks as 0.0.0,
// which is why "1.2" is below 0.0.1 and "v1.2.3" equals 0.0.0.
TEST(AppUpdateInfo, CompareMarketingVersions) {
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"1.4.2", "1.4.10", -1}, {"2.0.0", "1.99.99", 1}, {" 1.2.3-beta ", "1.2.3", 0}, {"v1.2.3", "0.0.0", 0},
        {"1.2", "0.0.1", -1},    {"10.0.0", "9.0.0", 1},  {"", "", 0},
    };
    for (const auto &c : cases) {
        const int got = AppUpdateInfo::compareMarketingVersion(QLatin1String(c.a), QLatin1String(c.b));
        // Reduces the result to -1, 0 or 1, so the test depends on the sign and not on the size of
        // the number.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// Output uses the main key names in a fixed order, whatever the input order or aliases were. The
// first five keys are written even when empty or false; the optional ones appear only when they
// hold something.
TEST(AppUpdateInfo, WritesPresentKeysInOrderAndRoundTrips) {
    const auto minimal = manifest(R"({"version":"2.0.0","build":"57","url":"https://u/a.zip"})");
    EXPECT_EQ(minimal.toJson().dump(),
              R"({"versionName":"2.0.0","versionCode":57,"apkUrl":"https://u/a.zip","changelog":"","force":false})");

    // The keys are deliberately out of order. On output the bare APK string becomes an object, the
    // kind zip is left out while msi is written, and the release gains its title from the version
    // name.
    const auto full = manifest(R"({"releases":[{"version":"1.5.0","notes":"n","versionCode":60}],"channel":"stable",
        "packages":{"windows":{"url":"w","kind":"zip"},"windows-x64":{"url":"x","sha256":"s","kind":"msi"}},
        "apks":{"universal":"a"},"publishedAt":"2026-01-02T03:04:05.000Z","apkSha256":"h","baseVersionCode":58,
        "minVersionCode":40,"force":true,"changelog":"c","apkUrl":"","versionCode":60,"versionName":"1.5.0"})");
    const char *expected =
        R"({"versionName":"1.5.0","versionCode":60,"apkUrl":"","changelog":"c","force":true,"minVersionCode":40,)"
        R"("baseVersionCode":58,"apkSha256":"h","publishedAt":"2026-01-02T03:04:05.000Z","apks":{"universal":{"url":"a"}},)"
        R"("packages":{"windows":{"url":"w"},"windows-x64":{"url":"x","sha256":"s","kind":"msi"}},"channel":"stable",)"
        R"("releases":[{"versionName":"1.5.0","versionCode":60,"title":"1.5.0","notes":"n"}]})";
    EXPECT_EQ(full.toJson().dump(), expected);
    // Reading the output again must give the same text, so nothing is lost or added on a second
    // pass.
    EXPECT_EQ(AppUpdateInfo::fromJson(full.toJson()).toJson().dump(), expected);
}
