#pragma once

#include "models/catalog_browse_prefs.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "providers/library/vod/library_vod_browse.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

// What the catalogue's shelves read of the library.
class ShelfSampleSource {
public:
    virtual ~ShelfSampleSource() = default;
    virtual int vodCacheRevision() const = 0;
    virtual bool vodDbInUse() const = 0;
    // At most `limit` titles of the group at once, from memory.
    virtual std::vector<MediaItem> sample(const QString &group, int limit,
                                          const VodSampleOptions &options) = 0;
    // The same from the VOD database.
    virtual QCoro::Task<std::vector<MediaItem>> sampleAsync(QString group, int limit,
                                                            VodSampleOptions options) = 0;
    // Makes sure the category's titles are in the library.
    virtual QCoro::Task<> ensureCategoryAvailable(IptvCategory category) = 0;
};

// The library's answers; a library that went gives empty samples.
class LibraryShelfSampleSource final : public ShelfSampleSource {
public:
    explicit LibraryShelfSampleSource(LibraryProvider *library);
    int vodCacheRevision() const override;
    bool vodDbInUse() const override;
    std::vector<MediaItem> sample(const QString &group, int limit, const VodSampleOptions &options) override;
    QCoro::Task<std::vector<MediaItem>> sampleAsync(QString group, int limit,
                                                    VodSampleOptions options) override;
    QCoro::Task<> ensureCategoryAvailable(IptvCategory category) override;

private:
    QPointer<LibraryProvider> m_library;
};

// What a sample is taken for: the tab, the effective source keys (empty for
// every source) and the browse preferences.
struct ShelfScope {
    bool series = false;
    QStringList sourceKeys;
    CatalogBrowsePrefs prefs;
};

// The category shelves' samples: a cache keyed by tab, category, sources and
// preferences (the 24 most recent kept once it passes 48), shown at once and
// refreshed in the background when the VOD cache revision moved; empty
// shelves loaded in the background or warmed (fetched, then sampled) a few
// around the scroll position at a time.
class ShelfSampler : public QObject {
public:
    static constexpr int kSampleSize = 14;
    static constexpr int kCacheMax = 48;
    static constexpr int kCacheKeep = 24;
    static constexpr int kWarmWindow = 5;
    static constexpr int kWarmLoadsPerPass = 3;
    static constexpr double kShelfHeaderHeight = 56;

    explicit ShelfSampler(ShelfSampleSource &source, QObject *parent = nullptr);

    // "vod" or "series", the category id, the encoded source keys and the
    // preferences stamp, joined by ":".
    static QString sampleKey(bool series, const QString &categoryId, const QStringList &sourceKeys,
                             const CatalogBrowsePrefs &prefs);
    // The ids at each index match; both lists are of equal length.
    static bool sameShelfIds(const std::vector<MediaItem> &a, const std::vector<MediaItem> &b);

    void setScope(ShelfScope scope) { m_scope = std::move(scope); }
    const ShelfScope &scope() const { return m_scope; }
    // Told whenever a shelf's content or loading line may have changed.
    void setInvalidate(std::function<void()> invalidate) { m_invalidate = std::move(invalidate); }

    // The sample to show now (possibly empty); starts a background sample
    // or refresh as needed.
    std::vector<MediaItem> sampleFor(const IptvCategory &category);
    // The cached sample of a shelf out of view (possibly empty); loads nothing.
    std::vector<MediaItem> peek(const IptvCategory &category) const;
    // The category shelves a build samples: those from the one at the scroll
    // offset through a viewport of `viewHeight` and the warm window, one
    // before; the rest only show what is cached until scrolled to.
    static std::pair<int, int> sampledRange(int categories, double scrollOffset, double shelfHeight,
                                            double viewHeight);
    // The empty shelf shows its loading line; `hydrating` is the screen's
    // demand hydration still running over a memory catalogue.
    bool shelfLoading(const QString &categoryId, bool hydrating) const;
    // One warm pass over at most 5 categories from the one at the scroll
    // offset, starting at most 3 warm loads.
    void warmPass(const QList<IptvCategory> &categories, double scrollOffset, double shelfHeight);

    // Tab or source selection changed: samples, stamps and every set go.
    void reset();
    // Browse preferences changed: the samples and stamps go.
    void clearSamples();
    // The library revisions moved: categories may be warmed again.
    void clearWarmTried() { m_warmTried.clear(); }

    const QStringList &cacheKeys() const { return m_order; }
    bool hasSample(const QString &key) const { return m_cache.contains(key); }
    std::optional<int> stampOf(const QString &key) const;
    const QSet<QString> &warming() const { return m_warming; }
    const QSet<QString> &loading() const { return m_loading; }
    const QSet<QString> &warmTried() const { return m_warmTried; }
    const QSet<QString> &revalidating() const { return m_revalidating; }

private:
    VodSampleOptions optionsFor(const ShelfScope &scope) const;
    QString keyFor(const QString &categoryId) const;
    void store(const QString &key, std::vector<MediaItem> items, int stamp);
    void trim();
    void invalidate();
    void scheduleRevalidate(const IptvCategory &category, const QString &key);
    QCoro::Task<> backgroundSample(IptvCategory category, QString key, VodSampleOptions options, int epoch);
    QCoro::Task<> revalidate(IptvCategory category, QString key, VodSampleOptions options, int epoch);
    QCoro::Task<> warmLoad(IptvCategory category, int epoch);

    ShelfSampleSource &m_source;
    ShelfScope m_scope;
    std::function<void()> m_invalidate;
    // Most recent last.
    QStringList m_order;
    QHash<QString, std::vector<MediaItem>> m_cache;
    QHash<QString, int> m_stamps;
    QSet<QString> m_warming, m_loading, m_warmTried, m_revalidating;
    // Moves at every reset, so loads started before it leave the new state alone.
    int m_epoch = 0;
};

} // namespace kivo
