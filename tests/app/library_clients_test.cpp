/*
 * Checks that appLibraryClients() fills the builder fields of LibraryClientBuilders. The first
 * test reads the struct's fields out of the header's text, looks for their classes in the headers
 * under src/ and asks a hand-kept table whether each builder is set. The second test calls the
 * builders directly, and the third builds a whole KivoApp and asks its library's network for the
 * clients. The scan happens at run time, so the source tree must be present where the tests run.
 */
#include "app/kivo_app.h"
#include "app/library_clients.h"
#include "providers/library_fixture.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/media_server/jellyfin_client.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include "services/catalog/custom_catalog_client.h"

#include <gtest/gtest.h>
#include <map>

using namespace kivo;

namespace {

QString sourceRoot() {
    // The macro is a string literal, so the compiler joins it with the relative tail. cleanPath()
    // then folds the dots: a data directory /r/a/b/c gives /r/src.
    return QDir::cleanPath(QStringLiteral(KIVO_TEST_DATA_DIR "/../../../src"));
}

// A file that cannot be opened reads as an empty string, so callers see text without a match and
// not an error.
QString readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The builders of LibraryClientBuilders as declared: field name -> client class.
std::map<QString, QString> declaredBuilders() {
    const QString header = readFile(sourceRoot() + QStringLiteral("/providers/library/network/library_network.h"));
    const qsizetype start = header.indexOf(QStringLiteral("struct LibraryClientBuilders {"));
    // The first "};" after the opening is taken as the struct's end, so the scan relies on no
    // member containing one.
    const qsizetype end = header.indexOf(QStringLiteral("};"), start);
    std::map<QString, QString> out;
    // A missing struct gives an empty map. The first test turns that into a failure by asking for
    // at least three fields.
    if (start < 0 || end < 0)
        return out;
    // "Builder<XtreamClient> xtream;" captures XtreamClient, then xtream. The class must be a
    // plain word and the semicolon must follow the name, so a qualified type or a field with an
    // initialiser would not be listed.
    static const QRegularExpression field(QStringLiteral(R"(Builder<(\w+)>\s+(\w+)\s*;)"));
    auto it = field.globalMatch(header.mid(start, end - start));
    while (it.hasNext()) {
        const auto m = it.next();
        // The field name is the key, so two fields built on the same class would both keep their
        // entry.
        out[m.captured(2)] = m.captured(1);
    }
    return out;
}

// The client classes defined (not only declared) somewhere under src/.
QSet<QString> definedClasses(const QSet<QString> &wanted) {
    QSet<QString> found;
    QDirIterator files(sourceRoot(), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString text = readFile(files.next());
        for (const QString &name : wanted) {
            // After the name only an optional "final" may stand before ":" or "{". So "class
            // XtreamClient final : public X" counts, while the forward declaration "class
            // XtreamClient;" does not.
            const QRegularExpression definition(
                QStringLiteral(R"(\bclass\s+%1\s*(final\s*)?[:{])").arg(name));
            if (text.contains(definition))
                found.insert(name);
        }
    }
    return found;
}

using BuilderSet = std::function<bool(const LibraryClientBuilders &)>;

// Every builder, by field name; a builder added to the struct must be added here.
const std::map<QString, BuilderSet> &builderChecks() {
    // The map is built once and returned by reference, so find() and end() taken from separate
    // calls belong to the same map and may be compared. The lambdas only ask whether a builder is
    // set; they call none.
    static const std::map<QString, BuilderSet> checks{
        {"customCatalog", [](const LibraryClientBuilders &b) { return bool(b.customCatalog); }},
        {"xtream", [](const LibraryClientBuilders &b) { return bool(b.xtream); }},
        {"stalker", [](const LibraryClientBuilders &b) { return bool(b.stalker); }},
        {"simkl", [](const LibraryClientBuilders &b) { return bool(b.simkl); }},
        {"trakt", [](const LibraryClientBuilders &b) { return bool(b.trakt); }},
        {"serializd", [](const LibraryClientBuilders &b) { return bool(b.serializd); }},
        {"betaseries", [](const LibraryClientBuilders &b) { return bool(b.betaseries); }},
        {"segments", [](const LibraryClientBuilders &b) { return bool(b.segments); }},
        {"jellyfin", [](const LibraryClientBuilders &b) { return bool(b.jellyfin); }},
        {"emby", [](const LibraryClientBuilders &b) { return bool(b.emby); }},
        {"plex", [](const LibraryClientBuilders &b) { return bool(b.plex); }},
        {"plexAccount", [](const LibraryClientBuilders &b) { return bool(b.plexAccount); }},
    };
    return checks;
}

} // namespace

// The next client class written without its builder in the composition root
// fails here, not in a user's hands.
TEST(LibraryClients, EveryClientThatExistsHasItsBuilderInTheProgram) {
    const auto declared = declaredBuilders();
    // Without this stop, an empty map would let the loops below pass with nothing checked.
    ASSERT_GE(declared.size(), 3u) << "LibraryClientBuilders not found under " << sourceRoot().toStdString();
    QSet<QString> classes;
    for (const auto &[field, type] : declared)
        classes.insert(type);
    const QSet<QString> existing = definedClasses(classes);
    // The classes this build is known to have.
    for (const char *known : {"XtreamClient", "StalkerClient", "CustomCatalogClient"})
        EXPECT_TRUE(existing.contains(QString::fromLatin1(known))) << known;

    // Nothing is given here, so a builder found set was put there by appLibraryClients() itself.
    const LibraryClientBuilders builders = appLibraryClients({});
    for (const auto &[field, type] : declared) {
        // The table is searched before asking whether the class exists, so a new field fails here
        // even while its client is only declared.
        const auto check = builderChecks().find(field);
        ASSERT_NE(check, builderChecks().end())
            << "a new builder '" << field.toStdString() << "': add it to builderChecks() of this test";
        // A builder may stay empty as long as its class has no definition under src/.
        if (existing.contains(type)) {
            EXPECT_TRUE(check->second(builders))
                << type.toStdString() << " exists but appLibraryClients() does not set '"
                << field.toStdString() << "'";
        }
    }
}

TEST(LibraryClients, BuildersKeepThoseGivenAndMakeClientsOnTheHttpClientHanded) {
    LibraryClientBuilders given;
    int calls = 0;
    // The lambda counts into a local by reference, so the builders must not be called after this
    // test returns.
    given.xtream = [&calls](std::shared_ptr<HttpClient> http) {
        ++calls;
        return std::make_shared<XtreamClient>(std::move(http));
    };
    const LibraryClientBuilders builders = appLibraryClients(given);
    // A null HTTP client is enough, as the clients are only constructed here and send no request.
    // The count of 1 below shows that the given builder ran and was not replaced.
    EXPECT_TRUE(builders.xtream(nullptr));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(builders.stalker(nullptr));
    EXPECT_TRUE(builders.customCatalog(nullptr));
}

// Adds nothing to the fixture; it only gives the app test a suite name of its own.
class LibraryClientsAppTest : public test::LibraryFixture {};

// The app root hands the builders to its library: the clients are there
// without any test wiring them.
TEST_F(LibraryClientsAppTest, TheAppRootsLibraryHasTheIptvAndCatalogueClients) {
    KivoAppOptions o;
    o.library = options();
    // The handles are raw pointers into the fixture, so the app must be gone before the fixture's
    // stores are.
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    EXPECT_TRUE(app->library()->network().xtream());
    EXPECT_TRUE(app->library()->network().stalker());
    // This one is an ASSERT because the profile is read through the pointer right after.
    ASSERT_TRUE(app->library()->network().customCatalog());
    // Catalogue requests carry this device's identity.
    const std::optional<CatalogClientProfile> identity = app->library()->network().customCatalog()->profile;
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->platform, QStringLiteral("windows"));
    EXPECT_TRUE(identity->hasCapability(QStringLiteral("torrents")));
    EXPECT_TRUE(app->library()->network().plex());
    EXPECT_TRUE(app->library()->network().plexAccount());
    EXPECT_TRUE(app->library()->network().simkl());
    EXPECT_TRUE(app->library()->network().trakt());
    EXPECT_TRUE(app->library()->network().serializd());
    EXPECT_TRUE(app->library()->network().betaseries());
    EXPECT_TRUE(app->library()->network().segments());
    ASSERT_TRUE(app->library()->network().jellyfin());
    ASSERT_TRUE(app->library()->network().emby());
    // The flag tells the two media servers apart, so swapped builders would fail here although
    // both pointers are set.
    EXPECT_FALSE(app->library()->network().jellyfin()->isEmby());
    EXPECT_TRUE(app->library()->network().emby()->isEmby());
    // The app is disposed and destroyed inside the test, while the stores its options point to
    // still exist.
    app->dispose();
    app.reset();
    settle();
}
