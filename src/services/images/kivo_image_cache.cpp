/*
 * Loads images by address, from a disk folder first and then over the network, and stores what it
 * downloads. Concurrent requests for one address share a single load; a disk miss joins a
 * first-in, first-out queue that feeds a limited number of download slots, and the result is
 * written back without making the caller wait. Failed addresses are remembered for a while and
 * answered with nothing. File jobs capture copies and not the object, and the coroutines hold a
 * QPointer to test after an await before they touch members again.
 */
#include "services/images/kivo_image_cache.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/stable_hash.h"
#include "platform/path_provider.h"
#include "services/background/completion.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/storage/storage_io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace kivo {

namespace {

const QString kKivoImageCacheTag = QStringLiteral("image");

// The file's bytes, its modification time set to now (its last use).
std::optional<QByteArray> readAndTouch(const QString &path) {
    // The modification time is what trimDirectory sorts by, so a file that is read moves to the
    // end of the deletion order. An empty file counts as a miss, and a failed time update still
    // returns the bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return bytes;
}

} // namespace

// One load of an address, shared by every caller that asks while it runs.
struct KivoImageCache::Pending {
    // Completed only after `bytes` has its final value, so waiters read `bytes` after the wait.
    Completion done;
    std::optional<QByteArray> bytes;
};

// One download waiting for, or holding, a slot.
struct KivoImageCache::Fetch {
    QString url;
    Completion done;
    // Stays empty when the download fails or the cache is destroyed while this entry is still
    // queued.
    std::optional<QByteArray> bytes;
};

// Without a clock the system clock is used; an empty folder leaves the choice to ensureDir.
KivoImageCache::KivoImageCache(QString folder, Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : &Clock::system()), m_configuredFolder(std::move(folder)) {}

KivoImageCache::~KivoImageCache() {
    // Waiters of queued downloads resume with nothing.
    for (const auto &fetch : m_queue)
        fetch->done.complete();
    m_queue.clear();
    // Only a client created by httpClient() is closed here; one passed to setHttpClient stays open
    // for its owner.
    if (m_ownsHttp && m_http)
        m_http->close();
}

KivoImageCache &KivoImageCache::instance() {
    static KivoImageCache *cache = new KivoImageCache(); // lives as long as the process
    return *cache;
}

std::shared_ptr<HttpClient> KivoImageCache::httpClient() {
    if (!m_http) {
        m_http = createPlatformHttpClient();
        m_ownsHttp = true;
    }
    return m_http;
}

void KivoImageCache::setHttpClient(std::shared_ptr<HttpClient> client) {
    // Setting the current client again must change nothing: going on would close a client made
    // here and still keep it in use.
    if (client == m_http)
        return;
    if (m_ownsHttp && m_http)
        m_http->close();
    m_http = std::move(client);
    m_ownsHttp = false;
}

void KivoImageCache::releaseHttpClient(const std::shared_ptr<HttpClient> &client) {
    // A client that has since been replaced is left alone. The released client is not closed, and
    // the next download creates a platform client.
    if (client && client == m_http && !m_ownsHttp)
        m_http.reset();
}

void KivoImageCache::setStartupThrottle(bool on) {
    if (on == m_startupThrottle)
        return;
    m_startupThrottle = on;
    // A changed limit may leave free slots that no finishing download would announce. Downloads
    // already running go on even when they exceed the new limit.
    pump();
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::load(QString url) {
    url = url.trimmed();
    if (url.isEmpty())
        co_return std::nullopt;
    // A running load is joined before the failure memory is looked at, so a remembered failure
    // does not turn away callers while a load is in progress.
    std::shared_ptr<Pending> pending = m_inflight.value(url);
    if (!pending) {
        const auto failed = m_recentFailures.constFind(url);
        if (failed != m_recentFailures.constEnd()) {
            if (m_clock->monotonicMs() - failed.value() < kFailureMemoryMs)
                co_return std::nullopt;
            m_recentFailures.erase(failed);
        }
        pending = std::make_shared<Pending>();
        // Registered before run() is called, because the coroutine starts at once and may finish
        // without suspending; inserted afterwards, the finished entry would stay in the map.
        m_inflight.insert(url, pending);
        detach(run(url, pending), kKivoImageCacheTag);
    }
    co_await pending->done.wait();
    std::optional<QByteArray> bytes = pending->bytes; // every waiter gets its own copy
    co_return bytes;
}

QCoro::Task<> KivoImageCache::run(QString url, std::shared_ptr<Pending> pending) {
    QPointer<KivoImageCache> self(this);
    // Any exception becomes an empty result, so that `done` is still completed and the waiters do
    // not hang.
    try {
        pending->bytes = co_await loadUncached(url);
    } catch (...) {
        pending->bytes.reset();
    }
    pending->done.complete();
    // The entry is removed only if it is still this load's own.
    if (self && m_inflight.value(url) == pending)
        m_inflight.remove(url);
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::loadUncached(QString url) {
    QPointer<KivoImageCache> self(this);
    const std::optional<QString> file = fileFor(url);
    // Without a usable folder the load goes straight to the network and the result is not stored.
    if (file) {
        const QString path = *file;
        auto job = [path] { return readAndTouch(path); };
        QCoro::Task<std::optional<QByteArray>> reading = kivoCompute(std::move(job));
        std::optional<QByteArray> stored = co_await reading;
        if (stored)
            co_return stored;
        if (!self)
            co_return std::nullopt;
    }
    std::optional<QByteArray> bytes = co_await enqueue(url);
    // The caller still gets the bytes when the cache has gone; only storing them and remembering a
    // failure are dropped.
    if (!self)
        co_return bytes;
    if (!bytes) {
        rememberFailure(url);
        co_return std::nullopt;
    }
    // Larger images are returned but not stored. The write registers itself in `m_writing` before
    // its first suspension, so a discard() made once the caller has the bytes finds it.
    if (file && bytes->size() <= kMaxStoredBytes)
        detach(write(*file, *bytes), kKivoImageCacheTag);
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::enqueue(QString url) {
    auto fetch = std::make_shared<Fetch>();
    fetch->url = std::move(url);
    m_queue.push_back(fetch);
    pump();
    co_await fetch->done.wait();
    // Moving is fine because each fetch has this one waiter; copies for several callers are made
    // in load().
    co_return std::move(fetch->bytes);
}

void KivoImageCache::pump() {
    const int limit = m_startupThrottle ? kMaxStartupDownloads : kMaxDownloads;
    while (m_active < limit && !m_queue.empty()) {
        std::shared_ptr<Fetch> fetch = m_queue.front();
        m_queue.pop_front();
        // The slot is taken and the entry popped before the coroutine starts: it may finish at
        // once, give the slot back and call pump() again from inside this loop.
        ++m_active;
        detach(runFetch(std::move(fetch)), kKivoImageCacheTag);
    }
}

QCoro::Task<> KivoImageCache::runFetch(std::shared_ptr<Fetch> fetch) {
    QPointer<KivoImageCache> self(this);
    fetch->bytes = co_await download(fetch->url);
    fetch->done.complete();
    if (!self)
        co_return;
    // Giving the slot back and pumping again is what keeps the queue moving after each download.
    --m_active;
    pump();
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::download(QString url) {
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        co_return std::nullopt;
    std::shared_ptr<HttpClient> client = httpClient(); // kept for the whole download
    QPointer<KivoImageCache> self(this);
    try {
        // Redirects are followed here, so origin headers never reach another origin.
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            HttpRequest request = HttpRequest::get(parsed);
            request.options.timeout = kDownloadTimeout;
            const QList<QPair<QByteArray, QByteArray>> extra =
                self ? originHeadersFor(parsed) : QList<QPair<QByteArray, QByteArray>>{};
            for (const auto &[name, value] : extra)
                request.headers.set(name, value);
            // Headers are looked up anew for each hop. If an origin with headers redirects to one
            // without, the second request carries none and the client follows any further
            // redirects itself.
            request.options.followRedirects = extra.isEmpty();
            HttpResult result = co_await client->fetch(std::move(request));
            const bool redirect = result.status == 301 || result.status == 302 || result.status == 303 ||
                                  result.status == 307 || result.status == 308;
            if (redirect && !extra.isEmpty()) {
                const QUrl next =
                    parsed.resolved(QUrl(QString::fromUtf8(result.headers.valueOr("location"))));
                // A redirect to the same address would only repeat the request until the hops ran
                // out.
                if (!next.isValid() || next.scheme().isEmpty() || next == parsed)
                    co_return std::nullopt;
                parsed = next;
                continue;
            }
            if (result.status >= 400 || result.body.isEmpty())
                co_return std::nullopt;
            co_return std::move(result.body);
        }
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

QString KivoImageCache::originOf(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (scheme.isEmpty() || host.isEmpty())
        return {};
    // The default port is written out, so an https address without a port and the same one with
    // port 443 give one key. Other schemes without a port get -1.
    const int port = url.port(scheme == QLatin1String("https")  ? 443
                              : scheme == QLatin1String("http") ? 80
                                                                : -1);
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

void KivoImageCache::setOriginHeaders(const QString &owner, const QString &origin,
                                      const QList<QPair<QByteArray, QByteArray>> &headers) {
    const QString key = originOf(QUrl(origin.trimmed()));
    // An unusable origin or an empty list removes what the owner had set before, so old headers do
    // not linger.
    if (key.isEmpty() || headers.isEmpty()) {
        m_originHeaders.remove(owner);
        return;
    }
    m_originHeaders.insert(owner, OriginHeaders{key, headers});
}

void KivoImageCache::clearOriginHeaders(const QString &owner) {
    m_originHeaders.remove(owner);
}

QList<QPair<QByteArray, QByteArray>> KivoImageCache::originHeadersFor(const QUrl &url) const {
    const QString key = originOf(url);
    if (key.isEmpty())
        return {};
    // Header lists of several owners for one origin are not merged; the first match is used.
    for (const OriginHeaders &entry : m_originHeaders)
        if (entry.origin == key)
            return entry.headers;
    return {};
}

void KivoImageCache::rememberFailure(const QString &url) {
    // Tested before the insert, so the map can hold one entry more than the limit. Clearing it
    // costs little: the forgotten addresses may just be tried again sooner.
    if (m_recentFailures.size() > kMaxRememberedFailures)
        m_recentFailures.clear();
    m_recentFailures.insert(url, m_clock->monotonicMs());
}

void KivoImageCache::discard(const QString &url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return;
    // Remembered as a failure so that a new load does not fetch the same address again until
    // kFailureMemoryMs has passed.
    rememberFailure(trimmed);
    const std::optional<QString> file = fileFor(trimmed);
    if (!file)
        return;
    const auto writing = m_writing.find(*file);
    // Removing the file now would not help, since the running write would put it back; write()
    // removes it when it ends.
    if (writing != m_writing.end())
        writing->discard = true;
    else
        QFile::remove(*file);
}

void KivoImageCache::dropTransientMemory() {
    m_recentFailures.clear();
}

std::optional<QString> KivoImageCache::fileFor(const QString &url) {
    const std::optional<QString> dir = ensureDir();
    if (!dir)
        return std::nullopt;
    return *dir + QLatin1Char('/') + cacheKeyFor(url);
}

std::optional<QString> KivoImageCache::ensureDir() {
    if (m_dir)
        return m_dir;
    QString path = m_configuredFolder;
    if (path.isEmpty()) {
        QString base;
        try {
            base = PathProvider::current().applicationSupportPath();
        } catch (const std::exception &) {
        }
        if (base.isEmpty()) {
            try {
                base = PathProvider::current().temporaryPath();
            } catch (const std::exception &) {
            }
        }
        // `m_dir` stays unset, so the next call looks for a folder again.
        if (base.isEmpty())
            return std::nullopt;
        path = base + QLatin1Char('/') + kFolderName;
    }
    QDir().mkpath(path); // a folder that cannot be made fails the reads and writes
    // Set before the trim starts, because trimIfNeeded returns at once without it. Later calls
    // return early, so this forced trim runs once.
    m_dir = path;
    detach(trimIfNeeded(true), kKivoImageCacheTag);
    return m_dir;
}

QCoro::Task<> KivoImageCache::write(QString file, QByteArray bytes) {
    QPointer<KivoImageCache> self(this);
    // Writes of one file can overlap, so they are counted. With two running and a discard between,
    // the first to end leaves a count of 1 and the second removes the file.
    ++m_writing[file].count;
    auto job = [file, bytes] { return storage::writeFileAtomic(file, bytes); };
    QCoro::Task<QString> writing = kivoCompute(std::move(job));
    const QString error = co_await writing;
    if (!self)
        co_return;
    // Looked up again after the await, as the map may have changed in the meantime.
    Writing &state = m_writing[file];
    if (--state.count == 0) {
        const bool discard = state.discard;
        m_writing.remove(file);
        if (discard) {
            QFile::remove(file);
            co_return;
        }
    }
    if (!error.isEmpty())
        co_return;
    if (++m_writesSinceTrim >= kWritesPerTrim)
        co_await trimIfNeeded(false);
}

QCoro::Task<> KivoImageCache::trimIfNeeded(bool force) {
    // One trim runs at a time. A write turned away here leaves the counter at or above the
    // threshold, so the next successful write asks again.
    if (m_trimming || (!force && m_writesSinceTrim < kWritesPerTrim))
        co_return;
    if (!m_dir)
        co_return;
    QPointer<KivoImageCache> self(this);
    m_trimming = true;
    // Reset before the job runs, so writes made during it count towards the next trim.
    m_writesSinceTrim = 0;
    const QString dir = *m_dir;
    try {
        auto job = [dir] { return trimDirectory(dir); };
        QCoro::Task<int> trimming = kivoCompute(std::move(job));
        co_await trimming;
    } catch (...) {
    }
    if (self)
        m_trimming = false;
}

// Deletes the oldest files once the total exceeds `cap`, and goes on down to `target`. With cap
// 100, target 80 and files of 40, 30 and 40 from the oldest on, the total of 110 falls to 70 after
// one deletion.
int KivoImageCache::trimDirectory(const QString &folder, qint64 cap, qint64 target) {
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    struct DiskEntry {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    std::vector<DiskEntry> entries;
    qint64 total = 0;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // Links and files without a valid time are neither counted nor deleted.
        if (info.isSymLink())
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        entries.push_back({info.absoluteFilePath(), info.size(), modified});
        total += info.size();
    }
    if (total <= cap)
        return 0;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DiskEntry &a, const DiskEntry &b) { return a.modified < b.modified; });
    int deleted = 0;
    for (const DiskEntry &entry : entries) {
        if (total <= target)
            break;
        // A file that cannot be removed keeps its share of the total, so the loop goes on to newer
        // files instead.
        if (QFile::remove(entry.path)) {
            total -= entry.size;
            ++deleted;
        }
    }
    return deleted;
}

// Joins two 32-bit hashes, each padded to eight hex digits, and the length in hex, so an address
// of 26 UTF-16 units ends in "1a". Both hashes wrap modulo 2^32. Changing the scheme would leave
// stored files unfound until trimming deletes them.
QString KivoImageCache::cacheKeyFor(const QString &url) {
    std::uint32_t fnv = Fnv1a32::kOffset;
    std::uint32_t djb = 5381u;
    for (QChar c : url) {
        const std::uint32_t unit = c.unicode();
        fnv = (fnv ^ unit) * Fnv1a32::kPrime;
        djb = djb * 33u + unit;
    }
    return QStringLiteral("%1%2%3")
        .arg(fnv, 8, 16, QLatin1Char('0'))
        .arg(djb, 8, 16, QLatin1Char('0'))
        .arg(url.size(), 0, 16);
}

} // namespace kivo
