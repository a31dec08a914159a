/*
 * Follows a pairing request body from JSON to its effect on the library and the profiles. The
 * first tests cover adding one source, parsing alone and then through the host; the later ones
 * cover importing a document, with its questions, sync settings and new profiles. The host,
 * profiles and confirmer are in-memory fakes, so a test sets their answers first, runs the call to
 * its end with runTask and then reads what they recorded. Much of the checking is about order: a
 * refusal must leave everything as it was.
 */
#include "pairing_fakes.h"

#include "services/pairing/pairing_payload.h"
#include "support/recording_pairing_confirmer.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Throws on malformed JSON, so a typing slip in a request body does not pass for an empty one.
Json parse(const char *text) {
    return Json::parse(text);
}

// Gives the text a client would be shown for a rejected body, or an empty string when the body is
// accepted. An expected message therefore also fails on a body that should have been refused and
// was not.
QString addError(const char *body) {
    try {
        parsePairingPayload(parse(body));
    } catch (const std::exception &e) {
        return printedPairingError(e);
    }
    return {};
}

// Builds a document through the real export code and waits for it. Encrypted mode needs the
// passphrase given here to be used again when the document is opened.
SourcesExportDocument documentOf(QList<IptvSource> sources,
                                 SourcesSecretsMode mode = SourcesSecretsMode::plaintext,
                                 std::optional<QString> passphrase = std::nullopt) {
    return runTask(SourcesExportDocument::create(std::move(passphrase), mode, std::move(sources)));
}

} // namespace

TEST(PairingPayload, ParseTable) {
    // The rows show the defaults as well as the fields. A missing name becomes "M3U Source",
    // "Xtream Source" or "Stalker Source", while the media servers take the type's own name. The
    // type is trimmed and its case ignored, so " M3U " is m3u, and "ministra" is another word for
    // stalker. Playlists and catalogs fill url and leave serverUrl empty; the others do the
    // reverse.
    const struct {
        const char *body;
        IptvSourceType type;
        const char *name;
        const char *url;
        const char *serverUrl;
    } cases[] = {
        // The link wins over "type".
        {R"({"kivoLink":"kivo://add?type=m3u&url=http://h/p.m3u&name=Linked","type":"xtream"})",
         IptvSourceType::m3u, "Linked", "http://h/p.m3u", ""},
        {R"({"link":" kivo://add?type=xtream&server=http://h:8080&user=u&pass=p "})", IptvSourceType::xtream,
         "Xtream Source", "", "http://h:8080"},
        // A blank link falls back to the typed fields.
        {R"({"kivoLink":"  ","type":" M3U ","url":" http://h/a.m3u "})", IptvSourceType::m3u, "M3U Source",
         "http://h/a.m3u", ""},
        {R"({"type":"ministra","serverUrl":"http://portal","username":"00:1A:79:00:00:01"})",
         IptvSourceType::stalker, "Stalker Source", "", "http://portal"},
        {R"({"type":"custom","url":"http://c/root.json","name":" Mine "})", IptvSourceType::custom, "Mine",
         "http://c/root.json", ""},
        {R"({"type":"jellyfin","serverUrl":"http://jf:8096"})", IptvSourceType::jellyfin, "jellyfin", "",
         "http://jf:8096"},
        {R"({"type":"plex","serverUrl":"http://plex:32400","password":"tok"})", IptvSourceType::plex, "plex",
         "", "http://plex:32400"},
    };
    for (const auto &c : cases) {
        const ParsedPairingPayload p = parsePairingPayload(parse(c.body));
        // The body is printed on failure because it is the only thing that tells the rows apart.
        EXPECT_EQ(p.type, c.type) << c.body;
        EXPECT_EQ(p.name, QString::fromUtf8(c.name)) << c.body;
        EXPECT_EQ(p.url, QString::fromUtf8(c.url)) << c.body;
        EXPECT_EQ(p.serverUrl, QString::fromUtf8(c.serverUrl)) << c.body;
    }
    // Xtream without a password: an empty one, kept as sent otherwise.
    EXPECT_EQ(
        parsePairingPayload(parse(R"({"type":"xtream","serverUrl":"http://h","username":"u"})")).password,
        QString());
    // Spaces can belong to a password, so they stay, unlike those around the url and the name in
    // the table.
    EXPECT_EQ(parsePairingPayload(
                  parse(R"({"type":"xtream","serverUrl":"http://h","username":"u","password":" p "})"))
                  .password,
              QStringLiteral(" p "));
}

TEST(PairingPayload, ParseFailures) {
    // Each type names the fields it cannot do without, and a blank value counts as missing. An
    // unknown type is repeated in the message, which ends after the colon when no type was sent. A
    // link that is present but unusable is an error of its own, with one text for a link that is
    // no add link and another for one that cannot be read.
    const struct {
        const char *body;
        const char *error;
    } cases[] = {
        {R"({"type":"m3u"})", "Invalid argument(s): Playlist URL required"},
        {R"({"type":"xtream","serverUrl":"http://h"})",
         "Invalid argument(s): Server URL and username required"},
        {R"({"type":"stalker","username":"mac"})",
         "Invalid argument(s): Portal URL and MAC address required"},
        {R"({"type":"custom","url":"  "})", "Invalid argument(s): Catalog URL required"},
        {R"({"type":"emby"})", "Invalid argument(s): Server URL required"},
        {R"({"type":"ftp"})", "Invalid argument(s): Unknown source type: ftp"},
        {R"({})", "Invalid argument(s): Unknown source type: "},
        {R"({"kivoLink":"kivo://pair?h=1"})", "Invalid argument(s): Not a valid kivo://add quicklink"},
        {R"({"kivoLink":"http://[bad"})", "Invalid argument(s): Invalid kivo://add link"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(addError(c.body), QString::fromUtf8(c.error)) << c.body;
    // A value of the wrong kind fails too.
    EXPECT_FALSE(addError(R"({"type":"m3u","url":5})").isEmpty());
}

TEST(PairingPayload, ApplyCallsTheLibrary) {
    // All the adds share this host, so the index into adds follows the order of the calls.
    FakePairingHost host;
    const SourcePairingAdded added = runTask(applyPairingPayload(
        host,
        parse(
            R"({"type":"xtream","serverUrl":"http://h","username":"u","alternateServerUrl":" http://alt "})")));
    EXPECT_EQ(added.name, QStringLiteral("Xtream Source"));
    // A Stalker portal has no fields of its own in the request: the user name carries the MAC
    // address and the password carries the serial. As a serial it is trimmed, so " sn " arrives as
    // "sn".
    runTask(applyPairingPayload(
        host, parse(R"({"type":"stalker","serverUrl":"http://p","username":"m","password":" sn "})")));
    runTask(applyPairingPayload(host, parse(R"({"type":"jellyfin","serverUrl":"http://jf"})")));
    runTask(applyPairingPayload(
        host, parse(R"({"type":"m3u","url":"http://h/a.m3u","epgUrl":" http://h/e.xml "})")));
    ASSERT_EQ(host.adds.size(), 4);
    EXPECT_EQ(host.adds[0], (QStringList{"xtream", "http://alt", "Xtream Source", "", "http://h", "u"}));
    EXPECT_EQ(host.adds[1], (QStringList{"stalker", "m", "Stalker Source", "http://p", "sn"}));
    // The missing name is filled from the type, and the missing password and user name arrive as
    // empty strings.
    EXPECT_EQ(host.adds[2], (QStringList{"jellyfin", "jellyfin", "", "http://jf", ""}));
    EXPECT_EQ(host.adds[3], (QStringList{"m3u", "http://h/e.xml", "M3U Source", "http://h/a.m3u"}));

    // The library's own error has to come through with its type kept, so that its text can be
    // shown to the user.
    host.addFailure = QStringLiteral("Playlist URL returned an empty response");
    EXPECT_THROW(runTask(applyPairingPayload(host, parse(R"({"type":"m3u","url":"http://h/b.m3u"})"))),
                 UserFacingError);
}

TEST(PairingPayload, ImportModesDocumentsAndCounts) {
    const SourcesExportDocument doc =
        documentOf({pairingSource("a", "A"), pairingSource("b", "B")}, SourcesSecretsMode::omitted);
    // A flat body has the document's keys at the top level, mixed with those of the request. The
    // mode must still be read from there, and sync settings that are a string and not an object
    // must be passed over without a question.
    Json flat = doc.toJson();
    flat["token"] = "T";
    flat["mode"] = "REPLACE";
    flat["syncSettings"] = "ignored";

    // The mode is trimmed and its case ignored. A missing or unknown mode means merge, the choice
    // that removes nothing.
    const struct {
        Json body;
        SourcesImportMode mode;
    } cases[] = {
        {Json{{"document", doc.toJson()}}, SourcesImportMode::merge},
        {Json{{"mode", " REPLACE "}, {"document", doc.toJson()}}, SourcesImportMode::replace},
        {Json{{"mode", "other"}, {"document", doc.toJson()}}, SourcesImportMode::merge},
        // A flat document, its extra keys dropped.
        {flat, SourcesImportMode::replace},
    };
    for (const auto &c : cases) {
        // An import changes the library, so every row starts with new fakes and the same three
        // sources.
        FakePairingHost host;
        host.list = {pairingSource("x", "X"), pairingSource("y", "Y"), pairingSource("z", "Z")};
        FakePairingProfiles profiles;
        RecordingPairingConfirmer confirmer;
        const SourcePairingImported imported =
            runTask(applyPairingImport(host, c.body, profiles, PairingImportOptions{&confirmer, {}, {}}));
        EXPECT_EQ(imported.mode, c.mode) << c.body.dump();
        // The sources the document brought, not the library's total.
        EXPECT_EQ(imported.count, 2) << c.body.dump();
        // Replacing leaves the 2 that came in; merging adds them to the 3 already there, which
        // makes 5.
        EXPECT_EQ(host.list.size(), c.mode == SourcesImportMode::replace ? 2 : 5);
        // Merging asks nothing, because no source is lost by it.
        EXPECT_EQ(confirmer.kinds(), c.mode == SourcesImportMode::replace
                                         ? QList<PairingQuestion::Kind>{PairingQuestion::Kind::replaceSources}
                                         : QList<PairingQuestion::Kind>{});
    }

    FakePairingHost host;
    FakePairingProfiles profiles;
    // One body has no document at all and the other has one of a foreign kind. Both must end in
    // the argument error; an exception of another type would escape the catch and fail the test.
    for (const char *body : {R"({"mode":"merge"})", R"({"document":{"kind":"other"}})"}) {
        try {
            runTask(applyPairingImport(host, parse(body), profiles, {}));
            ADD_FAILURE() << body;
        } catch (const PairingArgumentError &e) {
            EXPECT_TRUE(printedPairingError(e).startsWith(u"Invalid argument(s): ")) << body;
        }
    }
    EXPECT_EQ(printedPairingError(PairingArgumentError(QStringLiteral("Sources document required"))),
              QStringLiteral("Invalid argument(s): Sources document required"));
}

TEST(PairingPayload, ARefusedReplaceChangesNothing) {
    FakePairingHost host;
    host.list = {pairingSource("x", "X")};
    FakePairingProfiles profiles;
    RecordingPairingConfirmer confirmer;
    confirmer.answer = false;
    const SourcesExportDocument doc = documentOf({pairingSource("a", "A")}, SourcesSecretsMode::omitted);
    EXPECT_THROW(
        runTask(applyPairingImport(host, Json{{"mode", "replace"}, {"document", doc.toJson()}}, profiles,
                                   PairingImportOptions{&confirmer, QStringLiteral("192.168.1.9"), {}})),
        PairingRefusedError);
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked[0].sourceCount, 1);
    // The address comes from the options and is handed on, so the person asked can see which
    // device wants the change.
    EXPECT_EQ(confirmer.asked[0].clientAddress, QStringLiteral("192.168.1.9"));
    // The question is put before the host is called, so a refusal leaves no import on record.
    EXPECT_TRUE(host.imports.isEmpty());
    // Without a confirmer nothing is replaced either.
    EXPECT_THROW(runTask(applyPairingImport(host, Json{{"mode", "replace"}, {"document", doc.toJson()}},
                                            profiles, {})),
                 PairingRefusedError);
    // The library still holds its one source after both attempts.
    EXPECT_EQ(host.list.size(), 1);
}

TEST(PairingPayload, SyncSettingsWithTheImport) {
    // The same small document serves every block below, so only the sync settings and the answers
    // differ. No mode is sent, which makes each import a merge, and any question asked is about
    // the settings.
    const SourcesExportDocument doc = documentOf({pairingSource("a", "A")}, SourcesSecretsMode::omitted);
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example/kivo");
    webdav.username = QStringLiteral("me");
    webdav.password = QStringLiteral("dav-pass");
    SyncSettings folder;
    folder.backend = SyncBackend::folder;
    folder.folderPath = QStringLiteral("/mnt/share");
    SyncSettings drive;
    drive.backend = SyncBackend::googleDrive;
    drive.googleClientSecret = QStringLiteral("client-secret");
    drive.googleRefreshToken = QStringLiteral("refresh-token");
    drive.googleAccessToken = QStringLiteral("access-token");

    {
        // Folder settings are not stored: the folder belongs to the other device.
        FakePairingHost host;
        FakePairingProfiles profiles;
        RecordingPairingConfirmer confirmer;
        const SourcePairingImported r = runTask(
            applyPairingImport(host, Json{{"document", doc.toJson()}, {"syncSettings", folder.toJson()}},
                               profiles, {&confirmer, {}, {}}));
        EXPECT_EQ(r.sync, PairingSyncApplyResult::folderNeeded());
        EXPECT_TRUE(profiles.stored.isEmpty());
        // Nothing would be stored, so there is nothing to ask about.
        EXPECT_TRUE(confirmer.asked.isEmpty());
    }
    {
        // WebDAV settings are stored for the active profile after a yes.
        FakePairingHost host;
        FakePairingProfiles profiles;
        // A value other than the fake's default, to show that the active profile is looked up and
        // not assumed.
        profiles.active = QStringLiteral("kids");
        RecordingPairingConfirmer confirmer;
        const SourcePairingImported r = runTask(
            applyPairingImport(host, Json{{"document", doc.toJson()}, {"syncSettings", webdav.toJson()}},
                               profiles, {&confirmer, {}, {}}));
        EXPECT_EQ(r.sync, (PairingSyncApplyResult{true, false, SyncBackend::webdav}));
        ASSERT_EQ(profiles.stored.size(), 1);
        EXPECT_EQ(profiles.stored[0].first, QStringLiteral("kids"));
        EXPECT_EQ(profiles.stored[0].second.password, QStringLiteral("dav-pass"));
        EXPECT_EQ(confirmer.kinds(), QList<PairingQuestion::Kind>{PairingQuestion::Kind::applySyncSettings});
    }
    {
        // Google tokens and the client secret are never taken over.
        FakePairingHost host;
        FakePairingProfiles profiles;
        RecordingPairingConfirmer confirmer;
        runTask(applyPairingImport(host, Json{{"document", doc.toJson()}, {"syncSettings", drive.toJson()}},
                                   profiles, {&confirmer, {}, {}}));
        // The settings themselves are still stored; just the three credentials checked below are
        // emptied.
        ASSERT_EQ(profiles.stored.size(), 1);
        EXPECT_TRUE(profiles.stored[0].second.googleRefreshToken.isEmpty());
        EXPECT_TRUE(profiles.stored[0].second.googleAccessToken.isEmpty());
        EXPECT_TRUE(profiles.stored[0].second.googleClientSecret.isEmpty());
    }
    {
        // A refusal of the sync settings comes before the sources change.
        FakePairingHost host;
        FakePairingProfiles profiles;
        RecordingPairingConfirmer confirmer;
        confirmer.answer = false;
        EXPECT_THROW(runTask(applyPairingImport(
                         host, Json{{"document", doc.toJson()}, {"syncSettings", webdav.toJson()}}, profiles,
                         {&confirmer, {}, {}})),
                     PairingRefusedError);
        // The document alone would have needed no consent, yet it is not imported either: the
        // answer is awaited before the first change.
        EXPECT_TRUE(host.imports.isEmpty());
        EXPECT_TRUE(profiles.stored.isEmpty());
    }
    {
        // Storing them fails after the import: the sources stay in, the error is told.
        FakePairingHost host;
        FakePairingProfiles profiles;
        // Makes the last step fail, at a point where the sources have already been merged and a
        // refusal is no longer possible.
        profiles.storeFailure = QStringLiteral("disk full");
        RecordingPairingConfirmer confirmer;
        const SourcePairingImported r = runTask(
            applyPairingImport(host, Json{{"document", doc.toJson()}, {"syncSettings", webdav.toJson()}},
                               profiles, {&confirmer, {}, {}}));
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(host.list.size(), 1);
        // The failure is part of the result and not thrown, so the caller still learns that the
        // import itself worked.
        ASSERT_TRUE(r.syncError);
        EXPECT_TRUE(r.syncError->contains(u"disk full"));
    }
}

TEST(PairingPayload, ImportAsANewProfile) {
    // Sealed with "SESSION", so the import opens it only when the same text is passed in the
    // options.
    const SourcesExportDocument sealed = documentOf(
        {pairingSource("a", "A", IptvSourceType::xtream, QStringLiteral("pw")), pairingSource("b", "B")},
        SourcesSecretsMode::encrypted, QStringLiteral("SESSION"));
    FakePairingHost host;
    FakePairingProfiles profiles;
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example/kivo");
    RecordingPairingConfirmer confirmer;
    // The sealed secrets open with the session's secret.
    const SourcePairingImported r =
        runTask(applyPairingImport(host,
                                   Json{{"document", sealed.toJson()},
                                        {"addAsNewProfile", true},
                                        {"profileName", "  "},
                                        {"syncSettings", webdav.toJson()}},
                                   profiles, {&confirmer, {}, QStringLiteral("SESSION")}));
    EXPECT_EQ(r.count, 2);
    // A profile name of nothing but spaces falls back to "Profile".
    EXPECT_EQ(r.profileName, QStringLiteral("Profile"));
    ASSERT_EQ(profiles.created.size(), 1);
    // The profile receives the opened password, not the sealed form.
    EXPECT_EQ(profiles.created[0].second.at(0).password, QStringLiteral("pw"));
    ASSERT_EQ(profiles.stored.size(), 1);
    // The settings go to the new profile, "p1", and not to the active one, which is "default".
    EXPECT_EQ(profiles.stored[0].first, QStringLiteral("p1"));
    // The sources went into the profile alone, and the current library was not touched.
    EXPECT_TRUE(host.imports.isEmpty());

    // "addAsNewProfile" must be the JSON value true.
    FakePairingHost other;
    runTask(applyPairingImport(other, Json{{"document", sealed.toJson()}, {"addAsNewProfile", "true"}},
                               profiles, {&confirmer, {}, QStringLiteral("SESSION")}));
    // The count is still 1 from the first import, as these profiles are used again. The text
    // "true" led to an ordinary import into the library instead.
    EXPECT_EQ(profiles.created.size(), 1);
    EXPECT_EQ(other.imports.size(), 1);
}

TEST(PairingPayload, SessionSummary) {
    SyncSettings s;
    // Comparing the whole text shows that nothing else is in the summary. In the folder case
    // below, the path "/x" must not appear in it.
    EXPECT_EQ(pairingSyncSessionSummary(s).dump(), R"({"syncBackend":"none","syncConfigured":false})");
    s.backend = SyncBackend::folder;
    s.folderPath = QStringLiteral("/x");
    EXPECT_EQ(pairingSyncSessionSummary(s).dump(), R"({"syncBackend":"folder","syncConfigured":true})");
}
