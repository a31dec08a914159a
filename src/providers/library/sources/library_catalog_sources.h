// The library's side of catalogue sources: the device profile and request
// headers sent to catalogue services, the local and bundled parsers, the
// name a source takes from its document, and the deep pass through a query
// catalogue. Part of sources.
#pragma once

#include "core/json_read.h"
#include "providers/library/sources/library_sources_context.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SourceLibraryFacts;
class SourceLibraryLists;
class SourceNotices;
class LibrarySources;
class SourceShellGate;
class SourceVodRows;
struct CatalogClientProfile;
struct CustomCatalogParseResult;
struct IptvSource;

// This program's version and build number as the platform gives them.
struct AppVersionInfo {
    QString version;
    QString buildNumber;
};

class LibraryCatalogSources {
public:
    static inline const QString kDemoSourceId = QStringLiteral("demo-open-movies");
    static inline const QString kDemoName = QStringLiteral("Demo — open media");
    static inline const QString kDemoAddress = QStringLiteral("asset://demo/catalog.json");
    // The first page a sync seeds a query catalogue with.
    static constexpr int kSeedLimit = 120;
    // The deep pass: pages of 200 from page 2, 150 ms apart, at most 30 000
    // items a pass, written in batches of 600.
    static constexpr int kDeepPageSize = 200;
    static constexpr int kDeepFirstPage = 2;
    static constexpr int kDeepMaxFetched = 30'000;
    static constexpr int kDeepBatch = 600;
    static constexpr std::int64_t kDeepPauseMs = 150;

    // Part of `sources`, which owns it.
    LibraryCatalogSources(LibrarySources &sources, SourceShellGate &shell, SourceVodRows &vodRows);
    LibraryCatalogSources(const LibraryCatalogSources &) = delete;
    LibraryCatalogSources &operator=(const LibraryCatalogSources &) = delete;

    // Reads the platform's version information; throws when it cannot. The
    // app root sets it; by default the application version without a build.
    std::function<AppVersionInfo()> readAppVersion;

    // "1.4.2+57", "1.4.2" without a build number, none without a version.
    static std::optional<QString> appVersionText(const AppVersionInfo &info);
    // Read once per library; an unreadable version gives none for good.
    std::optional<QString> currentAppVersion();
    // The catalogue client's device identity with this app's version.
    CatalogClientProfile catalogClientProfile();
    void applyCatalogClientProfile();

    // The bearer header of a catalogue source's token; empty for other types
    // and for a blank token.
    static StringMap customCatalogHeaders(const IptvSource &source);
    // The first source with the id, when it is a catalogue with an address.
    std::optional<IptvSource> customCatalogSourceFor(const QString &sourceId) const;
    // The name a source still carrying a default name takes from its
    // document (or its address); none for a source the user named.
    static std::optional<QString> preferredCustomCatalogName(const std::optional<QString> &documentName,
                                                             const IptvSource &source);

    // A catalogue file on this computer, read under the remote size limit and
    // parsed off the UI loop; relative play addresses resolve against its
    // folder. A query catalogue without rows is refused.
    QCoro::Task<CustomCatalogParseResult> parseLocalCatalog(QString address,
                                                            std::optional<QString> appVersion,
                                                            CatalogClientProfile profile, QString sourceId);
    // A catalogue shipped among the app's resources.
    QCoro::Task<CustomCatalogParseResult> parseAssetCatalog(QString address,
                                                            std::optional<QString> appVersion,
                                                            CatalogClientProfile profile, QString sourceId);
    // The resource path of an "asset://" address: one or more plain segments
    // below the app's assets; none for "." or ".." segments, empty segments,
    // backslashes or anything else.
    static std::optional<QString> assetResourcePath(const QString &address);

    // Pages the rest of a hosted query catalogue into the VOD database.
    QCoro::Task<> deepSyncCustomCatalog(IptvSource source);

private:
    SourceLibraryLists &m_lists;
    SourceNotices &m_notices;
    SourceLibraryFacts &m_facts;
    LibrarySourcesContext m_ctx;
    LibrarySources &m_sources;
    SourceShellGate &m_shell;
    SourceVodRows &m_vodRows;
    std::optional<QString> m_appVersion;
    bool m_appVersionRead = false;
};

} // namespace kivo
