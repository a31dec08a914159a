// The on-demand titles of one group for the catalogue's shelves and grids:
// shelf samples and browse queries from the VOD database or the in-memory
// cache and its group index, the catalogue's own titles merged into database
// pages, the browse preferences, the genre choices, and every title and
// genre the library owns.
#pragma once

#include "models/catalog_browse_prefs.h"
#include "models/media_item.h"
#include "services/database/vod_catalog_db.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryVod;

// What a shelf sample takes: `series` true for series, false for films,
// none for both; `sourceKeys` wins over `sourceKey`; `browse` filters and
// sorts by the preferences.
struct VodSampleOptions {
    std::optional<CatalogBrowsePrefs> browse;
    std::optional<bool> series;
    std::optional<QString> sourceKey;
    std::optional<QSet<QString>> sourceKeys;
};

class LibraryVodBrowse {
public:
    // A group index list longer than this is scanned with a cap.
    static constexpr qsizetype kUncappedGroupMax = 600;
    static constexpr int kScanCapFactor = 32;
    // The in-memory cache is scanned only up to this size.
    static constexpr qsizetype kCacheScanMax = 2500;
    static constexpr int kSampleRowsMax = 96;
    static constexpr int kHideWatchedCandidates = 200;
    static constexpr int kBrowseRowsMin = 1500;
    static constexpr int kBrowseMergeMin = 80;
    static constexpr int kGenreOptionsMax = 48;
    static constexpr int kGenreTitlesPerGroup = 40;

    LibraryVodBrowse(LibraryProvider &library, LibraryVod &vod);
    LibraryVodBrowse(const LibraryVodBrowse &) = delete;
    LibraryVodBrowse &operator=(const LibraryVodBrowse &) = delete;

    // ---- Shelf samples.
    // At most `limit` titles of the group from memory: the group index when
    // current, else the cache when small enough, then the catalogue.
    std::vector<MediaItem> vodShelfSample(const QString &group, int limit,
                                          const VodSampleOptions &options = {});
    // The same from the VOD database while it is in use (at most 96 rows a
    // read), with the catalogue's own titles merged in.
    QCoro::Task<std::vector<MediaItem>> vodShelfSampleAsync(QString group, int limit,
                                                            VodSampleOptions options = {});
    // The rows of a database read of `count` candidates: three per
    // candidate, at most 96 for a shelf sample, at least 1500 otherwise.
    static qint64 dbRowsFor(int count, bool forShelfSample);
    QCoro::Task<std::vector<MediaItem>> pageVodFromDb(QString group, int count, VodCatalogOrder order,
                                                      std::optional<bool> series,
                                                      std::optional<QSet<QString>> sourceKeys,
                                                      bool forShelfSample = false);
    // The page and, while it holds fewer than `cap`, catalogue titles of the group.
    std::vector<MediaItem> mergeByoVodIntoPage(std::vector<MediaItem> page, int cap, const QString &group,
                                               std::optional<bool> series,
                                               const std::optional<QSet<QString>> &sourceKeys);
    static VodCatalogOrder vodOrderForBrowse(const std::optional<CatalogBrowsePrefs> &prefs);

    // ---- Browse queries of the category grid.
    QCoro::Task<std::vector<MediaItem>>
    queryVodCatalogAsync(CatalogBrowsePrefs prefs, QString group, int limit, bool series = false,
                         std::optional<QSet<QString>> sourceKeys = std::nullopt);
    std::vector<MediaItem> queryVodCatalog(const CatalogBrowsePrefs &prefs, const QString &group, int limit,
                                           bool series = false,
                                           const std::optional<QSet<QString>> &sourceKeys = std::nullopt);

    // ---- Browse preferences.
    const CatalogBrowsePrefs &catalogBrowsePrefs() const;
    bool catalogBrowsePrefsLoaded() const { return m_prefsLoaded; }
    // Equal preferences (by stamp) change nothing; others become current,
    // notify, then are saved.
    QCoro::Task<> setCatalogBrowsePrefs(CatalogBrowsePrefs prefs);
    // Reads the stored ones once; preferences set while the read runs win.
    QCoro::Task<CatalogBrowsePrefs> loadCatalogBrowsePrefs();

    // ---- Genres and content.
    // At most 48 genre names by lower-cased name, of the group when named.
    QStringList catalogBrowseGenreOptions(bool series,
                                          const std::optional<QString> &categoryName = std::nullopt);
    // Every genre of the library's titles and cached details, sorted.
    QStringList allGenres();
    // Local media, the catalogue, then the completed downloads.
    std::shared_ptr<const std::vector<MediaItem>> allContent();

private:
    bool visibleTitle(const MediaItem &item) const;
    std::optional<QStringList> allowedSourceIds(const std::optional<QSet<QString>> &sourceKeys) const;
    QCoro::Task<VodPage> readDbPage(QString group, int count, VodCatalogOrder order,
                                    std::optional<bool> series, std::optional<QSet<QString>> sourceKeys,
                                    bool forShelfSample, std::optional<VodPageCursor> after);
    std::vector<MediaItem> finishSample(std::vector<MediaItem> list, int limit,
                                        const std::optional<CatalogBrowsePrefs> &browse);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    bool m_prefsLoaded = false;
    // Moves at every set, so a read that started before one gives way.
    int m_prefsSets = 0;

    std::shared_ptr<const std::vector<MediaItem>> m_allContent;
    std::shared_ptr<const std::vector<MediaItem>> m_allContentLocal;
    std::shared_ptr<const std::vector<MediaItem>> m_allContentCatalog;
    std::size_t m_allContentDownloads = 0;
    std::optional<QStringList> m_allGenres;
    std::shared_ptr<const std::vector<MediaItem>> m_allGenresContent;
    const void *m_allGenresDetails = nullptr;
    qsizetype m_allGenresDetailsSize = -1;
};

} // namespace kivo
