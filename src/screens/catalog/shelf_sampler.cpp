/*
 * Serves each catalog shelf a small sample of its category's titles from a cache, and fills or
 * refreshes that cache in the background. The synchronous path returns what is at hand and may
 * start a coroutine, which later stores its answer and fires the invalidate callback so the
 * shelves are read again. The key order, the cache and the stamps change together, while three
 * sets of category ids mark loads in flight. Coroutines started under an older epoch drop their
 * answers.
 */
#include "shelf_sampler.h"

#include "compat/detach.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library_provider.h"
#include "services/iptv/source_selection.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kShelfTag = QStringLiteral("catalog");

} // namespace

LibraryShelfSampleSource::LibraryShelfSampleSource(LibraryProvider *library) : m_library(library) {}

int LibraryShelfSampleSource::vodCacheRevision() const {
    return m_library ? m_library->vod().cacheRevision() : 0;
}

bool LibraryShelfSampleSource::vodDbInUse() const {
    // A missing library counts as not in use, which keeps the sampler from starting background
    // samples and refreshes.
    return m_library && m_library->vod().dbActive();
}

std::vector<MediaItem> LibraryShelfSampleSource::sample(const QString &group, int limit,
                                                        const VodSampleOptions &options) {
    if (!m_library || m_library->isDisposed())
        return {};
    return m_library->vod().browse().vodShelfSample(group, limit, options);
}

QCoro::Task<std::vector<MediaItem>> LibraryShelfSampleSource::sampleAsync(QString group, int limit,
                                                                          VodSampleOptions options) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return {};
    co_return co_await library->vod().browse().vodShelfSampleAsync(std::move(group), limit,
                                                                   std::move(options));
}

QCoro::Task<> LibraryShelfSampleSource::ensureCategoryAvailable(IptvCategory category) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    co_await library->vod().categories().ensureVodCategoryAvailable(std::move(category));
}

ShelfSampler::ShelfSampler(ShelfSampleSource &source, QObject *parent) : QObject(parent), m_source(source) {}

// The key holds all that shapes a sample, so a series category with id 7 starts with "series:7:".
// Changed sources or preferences lead to a new key, and entries under the old one stay until
// trimmed or cleared.
QString ShelfSampler::sampleKey(bool series, const QString &categoryId, const QStringList &sourceKeys,
                                const CatalogBrowsePrefs &prefs) {
    return (series ? QStringLiteral("series") : QStringLiteral("vod")) + QLatin1Char(':') + categoryId +
           QLatin1Char(':') + encodeSourceSelection(sourceKeys) + QLatin1Char(':') +
           QString::number(prefs.stamp());
}

// Compares the common length alone, so a list equals any longer list that starts with it; callers
// must compare sizes too.
bool ShelfSampler::sameShelfIds(const std::vector<MediaItem> &a, const std::vector<MediaItem> &b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

VodSampleOptions ShelfSampler::optionsFor(const ShelfScope &scope) const {
    VodSampleOptions options;
    options.series = scope.series;
    options.browse = scope.prefs;
    // With no source keys the option stays unset rather than becoming an empty set.
    if (!scope.sourceKeys.isEmpty())
        options.sourceKeys = QSet<QString>(scope.sourceKeys.cbegin(), scope.sourceKeys.cend());
    return options;
}

QString ShelfSampler::keyFor(const QString &categoryId) const {
    return sampleKey(m_scope.series, categoryId, m_scope.sourceKeys, m_scope.prefs);
}

// A key without a stamp gives nullopt, which differs from every revision and so counts as stale.
std::optional<int> ShelfSampler::stampOf(const QString &key) const {
    const auto it = m_stamps.constFind(key);
    if (it == m_stamps.constEnd())
        return std::nullopt;
    return *it;
}

void ShelfSampler::invalidate() {
    if (m_invalidate)
        m_invalidate();
}

// Removing the key before appending keeps it once in the order, at the newest end, from which
// trim() stays farthest.
void ShelfSampler::store(const QString &key, std::vector<MediaItem> items, int stamp) {
    m_order.removeOne(key);
    m_order.append(key);
    m_cache.insert(key, std::move(items));
    m_stamps.insert(key, stamp);
}

// Nothing is dropped until the count passes kCacheMax; then the oldest go until kCacheKeep remain,
// so not every new entry costs an eviction.
void ShelfSampler::trim() {
    if (m_order.size() <= kCacheMax)
        return;
    while (m_order.size() > kCacheKeep) {
        const QString oldest = m_order.takeFirst();
        m_cache.remove(oldest);
        m_stamps.remove(oldest);
    }
}

std::vector<MediaItem> ShelfSampler::sampleFor(const IptvCategory &category) {
    const int revision = m_source.vodCacheRevision();
    const QString key = keyFor(category.id);
    const auto hit = m_cache.constFind(key);
    if (hit != m_cache.constEnd()) {
        // The copy is taken before a refresh is scheduled, because that coroutine starts at once
        // and may replace the entry. A stale sample is still returned, so the shelf keeps its
        // titles meanwhile.
        std::vector<MediaItem> items = *hit;
        m_order.removeOne(key);
        m_order.append(key);
        if (stampOf(key) != revision)
            scheduleRevalidate(category, key);
        return items;
    }
    const VodSampleOptions options = optionsFor(m_scope);
    std::vector<MediaItem> items = m_source.sample(category.name, kSampleSize, options);
    // An empty answer is not cached. While the database is in use it starts one background sample,
    // unless a load of this category is already in flight.
    if (items.empty() && m_source.vodDbInUse() && !m_loading.contains(category.id) &&
        !m_warming.contains(category.id) && !m_revalidating.contains(category.id)) {
        m_loading.insert(category.id);
        detach(backgroundSample(category, key, options, m_epoch), kShelfTag);
    }
    if (!items.empty()) {
        store(key, items, revision);
        trim();
    }
    return items;
}

// Neither starts a load nor renews the key's place in the order; an unknown key gives an empty
// list.
std::vector<MediaItem> ShelfSampler::peek(const IptvCategory &category) const {
    return m_cache.value(keyFor(category.id));
}

// Returns a half-open range with one shelf of margin before the view. With rows of 200 including
// the header, offset 500 and view height 700, first is 2 and shown is 4 + 1 = 5, so the range
// begins at 1 and ends at 8 or later, capped by the category count.
std::pair<int, int> ShelfSampler::sampledRange(int categories, double scrollOffset, double shelfHeight,
                                               double viewHeight) {
    const double height = std::max(1.0, shelfHeight + kShelfHeaderHeight);
    const int first = int(std::max(0.0, scrollOffset) / height);
    const int shown = int(std::ceil(std::max(0.0, viewHeight) / height)) + 1;
    const int begin = std::clamp(first - 1, 0, std::max(0, categories));
    const int end = std::clamp(first + std::max(shown, kWarmWindow) + 1, begin, std::max(0, categories));
    return {begin, end};
}

QCoro::Task<> ShelfSampler::backgroundSample(IptvCategory category, QString key, VodSampleOptions options,
                                             int epoch) {
    QPointer<ShelfSampler> self(this);
    // Clears the mark on every exit, a thrown exception included. The epoch test protects a mark
    // that a newer load set for the same id after reset().
    struct Clear {
        QPointer<ShelfSampler> self;
        QString id;
        int epoch;
        ~Clear() {
            if (self && self->m_epoch == epoch)
                self->m_loading.remove(id);
        }
    } clear{self, category.id, epoch};
    std::vector<MediaItem> items =
        co_await m_source.sampleAsync(category.name, kSampleSize, std::move(options));
    if (!self || m_epoch != epoch)
        co_return;
    if (!items.empty()) {
        store(key, std::move(items), m_source.vodCacheRevision());
        trim();
    }
    // Removed before the callback, so that a shelf read from within it no longer counts as
    // loading.
    m_loading.remove(category.id);
    invalidate();
}

bool ShelfSampler::shelfLoading(const QString &categoryId, bool hydrating) const {
    // A refresh has a cached sample to show meanwhile, so it doesn't count as loading and outranks
    // the other marks.
    if (m_revalidating.contains(categoryId))
        return false;
    if (m_warming.contains(categoryId) || m_loading.contains(categoryId))
        return true;
    return hydrating;
}

void ShelfSampler::scheduleRevalidate(const IptvCategory &category, const QString &key) {
    if (!m_source.vodDbInUse() || m_revalidating.contains(category.id) || m_loading.contains(category.id) ||
        m_warming.contains(category.id))
        return;
    m_revalidating.insert(category.id);
    detach(revalidate(category, key, optionsFor(m_scope), m_epoch), kShelfTag);
}

QCoro::Task<> ShelfSampler::revalidate(IptvCategory category, QString key, VodSampleOptions options,
                                       int epoch) {
    QPointer<ShelfSampler> self(this);
    struct Clear {
        QPointer<ShelfSampler> self;
        QString id;
        int epoch;
        ~Clear() {
            if (self && self->m_epoch == epoch)
                self->m_revalidating.remove(id);
        }
    } clear{self, category.id, epoch};
    std::vector<MediaItem> items =
        co_await m_source.sampleAsync(category.name, kSampleSize, std::move(options));
    if (!self || m_epoch != epoch)
        co_return;
    const int revision = m_source.vodCacheRevision();
    // The entry may have been trimmed or cleared during the wait; the check avoids leaving a stamp
    // without a sample.
    if (items.empty()) {
        // The same revision starts no other refresh; the cached sample stays.
        if (m_cache.contains(key))
            m_stamps.insert(key, revision);
        co_return;
    }
    const auto previous = m_cache.constFind(key);
    // Must be worked out before store() replaces the old entry. Equal ids in equal order skip the
    // callback, though the new items are stored anyway.
    const bool same =
        previous != m_cache.constEnd() && previous->size() == items.size() && sameShelfIds(*previous, items);
    store(key, std::move(items), revision);
    trim();
    m_revalidating.remove(category.id);
    if (!same)
        invalidate();
}

void ShelfSampler::warmPass(const QList<IptvCategory> &categories, double scrollOffset, double shelfHeight) {
    if (categories.isEmpty())
        return;
    const double height = std::max(1.0, shelfHeight + kShelfHeaderHeight);
    const int first = std::clamp(int(std::max(0.0, scrollOffset) / height), 0, int(categories.size()) - 1);
    int started = 0;
    const int end = std::min(int(categories.size()), first + kWarmWindow);
    // Only categories that need a load count towards the pass limit; those answered at once don't.
    for (int i = first; i < end && started < kWarmLoadsPerPass; ++i) {
        const IptvCategory &category = categories.at(i);
        if (m_warming.contains(category.id) || m_warmTried.contains(category.id))
            continue;
        // Read before sampleFor(), which may itself put the key into the cache.
        const bool shown = m_cache.contains(keyFor(category.id));
        if (!sampleFor(category).empty()) {
            m_warmTried.insert(category.id);
            // A shelf scrolled to whose sample came at once is built again.
            if (!shown)
                invalidate();
            continue;
        }
        m_warming.insert(category.id);
        // Marked as tried before the load ends, so an empty or failed one isn't repeated until
        // reset().
        m_warmTried.insert(category.id);
        ++started;
        invalidate();
        detach(warmLoad(category, m_epoch), kShelfTag);
    }
}

QCoro::Task<> ShelfSampler::warmLoad(IptvCategory category, int epoch) {
    QPointer<ShelfSampler> self(this);
    struct Clear {
        QPointer<ShelfSampler> self;
        QString id;
        int epoch;
        ~Clear() {
            // Runs after the sample is stored, and also when the load fails or finds nothing, so
            // the shelf leaves its loading state either way.
            if (!self || self->m_epoch != epoch)
                return;
            self->m_warming.remove(id);
            self->invalidate();
        }
    } clear{self, category.id, epoch};
    co_await m_source.ensureCategoryAvailable(category);
    if (!self || m_epoch != epoch || !m_source.vodDbInUse())
        co_return;
    // Key and options are both taken from the scope here, with no wait between them, so the sample
    // is filed under the scope it was asked for.
    const QString key = keyFor(category.id);
    std::vector<MediaItem> items =
        co_await m_source.sampleAsync(category.name, kSampleSize, optionsFor(m_scope));
    if (!self || m_epoch != epoch || items.empty())
        co_return;
    store(key, std::move(items), m_source.vodCacheRevision());
    trim();
}

void ShelfSampler::reset() {
    // The new epoch makes running coroutines drop their answers and leave the emptied sets alone.
    ++m_epoch;
    m_order.clear();
    m_cache.clear();
    m_stamps.clear();
    m_warming.clear();
    m_loading.clear();
    m_warmTried.clear();
    m_revalidating.clear();
}

// Unlike reset(), this keeps the epoch and the marks: running loads still store their answers, and
// tried categories aren't warmed again.
void ShelfSampler::clearSamples() {
    m_order.clear();
    m_cache.clear();
    m_stamps.clear();
}

} // namespace kivo
