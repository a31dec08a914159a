/*
 * Serves artwork to Qt Quick as images that load asynchronously. A request becomes a key of
 * address and width and is queued to the UI thread, where KivoImageLoader looks among the decoded
 * images first, then asks the disk cache for bytes, has them decoded and keeps the result. A
 * failed load ends in a transparent pixel, so the waiting response still gets its finished signal.
 * Response and load share a locked state because either may end first. The decoded images have no
 * lock of their own and rely on their callers staying on one thread.
 */
#include "services/images/kivo_image_provider.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "core/uri.h"
#include "services/diagnostics/kivo_log.h"
#include "services/images/kivo_image_cache.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSet>
#include <cmath>
#include <memory>

namespace kivo {

namespace {

const QString kKivoImageProviderTag = QStringLiteral("image");

bool isSecretName(const QString &name) {
    const QString lower = name.toLower();
    // Matches anywhere in the name, so "api_key" counts, and so does "monkey", which holds "key".
    for (const char *word : {"token", "auth", "key", "sig", "password"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

QString redactArtworkUrl(const QString &url) {
    std::optional<Uri> uri = Uri::parse(url);
    if (!uri || !uri->hasQuery())
        return url;
    QList<QPair<QString, QString>> items;
    // Only the first value of a repeated name is kept: "w=1&w=2" comes out as "w=1".
    QSet<QString> seen;
    for (const auto &[name, value] : uri->queryItems()) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        items.append({name, isSecretName(name) ? QStringLiteral("REDACTED") : value});
    }
    uri->setQueryItems(items);
    return uri->toString();
}

QString KivoImageKey::toString() const {
    return QStringLiteral("KivoImageProvider(\"%1\", width: %2)").arg(redactArtworkUrl(url)).arg(width);
}

size_t qHash(const KivoImageKey &key, size_t seed) noexcept {
    return qHashMulti(seed, key.url, key.width, 1.0);
}

// ---- Decoded images

DecodedImageCache &DecodedImageCache::instance() {
    static DecodedImageCache cache;
    return cache;
}

void DecodedImageCache::setLimits(int maxImages, qint64 maxBytes) {
    m_maxImages = std::max(0, maxImages);
    m_maxBytes = std::max<qint64>(0, maxBytes);
    // Applied at once, so lowering a limit drops images here; a limit of 0 keeps nothing.
    evict();
}

QImage DecodedImageCache::find(const KivoImageKey &key) {
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return {};
    // Splicing relinks the node without copying it, so the iterators held in m_index stay valid.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return m_entries.front().image;
}

void DecodedImageCache::insert(const KivoImageKey &key, const QImage &image) {
    // Dropping an older entry first keeps m_bytes from counting the key twice; a null image
    // therefore just removes the key.
    remove(key);
    if (image.isNull())
        return;
    m_entries.push_front({key, image});
    m_index.insert(key, m_entries.begin());
    m_bytes += image.sizeInBytes();
    evict();
}

void DecodedImageCache::remove(const KivoImageKey &key) {
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    m_bytes -= it.value()->image.sizeInBytes();
    m_entries.erase(it.value());
    m_index.erase(it);
}

void DecodedImageCache::clear() {
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
}

void DecodedImageCache::evict() {
    while (!m_entries.empty() && (count() > m_maxImages || m_bytes > m_maxBytes)) {
        // `last` refers into the list, so its size and key are used before pop_back() destroys it.
        // An image larger than m_maxBytes on its own empties the whole cache, itself last.
        const Entry &last = m_entries.back();
        m_bytes -= last.image.sizeInBytes();
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

// ---- Decoding

QImage decodeArtwork(const QByteArray &bytes, int width) {
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (width > 0 && size.isValid() && size.width() > width) {
        // A 4000x3000 image at width 1000 gets height 750. The lower bound keeps a very flat one
        // from height zero: 5000x2 at width 100 gives 0.04, which rounds to 0.
        const int height = std::max(1, int(std::lround(double(size.height()) * width / size.width())));
        reader.setScaledSize(QSize(width, height));
    }
    QImage image = reader.read();
    // Also catches a quarter turn from the stored orientation, applied after scaling: 3000x4000 is
    // scaled to 1000x1333, turns out 1333 wide and is brought down to 1000.
    if (!image.isNull() && width > 0 && image.width() > width) // readers that ignore the scaled size
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

QImage transparentPixel() {
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
}

// The disk cache is held weakly and may go first; `decoded` is a plain reference and must outlive
// the loader and its running loads.
KivoImageLoader::KivoImageLoader(KivoImageCache &cache, DecodedImageCache &decoded)
    : m_cache(&cache), m_decoded(decoded) {}

QCoro::Task<QImage> KivoImageLoader::load(KivoImageKey key) {
    // Two loads of one key can both miss here; each then decodes, and the later insert replaces
    // the earlier entry.
    QImage cached = m_decoded.find(key);
    if (!cached.isNull())
        co_return cached;
    if (!m_cache)
        co_return transparentPixel();
    const std::optional<QByteArray> bytes = co_await m_cache->load(key.url);
    if (!bytes || bytes->isEmpty())
        co_return transparentPixel();
    const int width = key.width;
    // The job holds the bytes and the width itself, so it needs nothing from this coroutine's
    // frame.
    auto job = [data = *bytes, width] { return decodeArtwork(data, width); };
    QCoro::Task<QImage> decoding = kivoCompute(std::move(job));
    QImage image = co_await decoding;
    // The disk cache may have been destroyed while the decode ran, and discard() below needs it.
    if (!m_cache)
        co_return transparentPixel();
    if (image.isNull()) {
        KivoLog::w(kKivoImageProviderTag, QStringLiteral("artwork is no image"), key.toString());
        m_cache->discard(key.url);
        co_return transparentPixel();
    }
    m_decoded.insert(key, image);
    co_return image;
}

// ---- Qt Quick provider

namespace {

// What a response and its load share: the load may end after the toolkit
// dropped the response, and the response may be dropped on another thread.
// Recursive: a receiver on the UI thread reads the image inside the emission.
struct ResponseState {
    QRecursiveMutex mutex;
    QQuickImageResponse *response = nullptr;
    QImage image;
};

class KivoImageResponse : public QQuickImageResponse {
public:
    explicit KivoImageResponse(std::shared_ptr<ResponseState> state) : m_state(std::move(state)) {
        // Set before the load is queued, so no lock is needed yet.
        m_state->response = this;
    }
    ~KivoImageResponse() override {
        // Waits for an emission running on another thread, which holds the same lock; a load that
        // ends later finds null and emits nothing.
        QMutexLocker lock(&m_state->mutex);
        m_state->response = nullptr;
    }
    QQuickTextureFactory *textureFactory() const override {
        QMutexLocker lock(&m_state->mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_state->image);
    }

private:
    std::shared_ptr<ResponseState> m_state;
};

class KivoQuickImageProvider : public QQuickAsyncImageProvider {
public:
    KivoQuickImageProvider(KivoImageCache &cache, DecodedImageCache &decoded)
        : m_loader(std::make_shared<KivoImageLoader>(cache, decoded)),
          m_context(std::make_unique<QObject>()) {}

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override {
        auto state = std::make_shared<ResponseState>();
        auto *response = new KivoImageResponse(state);
        // An unset or negative width becomes 0, the image's own size; the requested height plays
        // no part.
        KivoImageKey key{QUrl::fromPercentEncoding(id.toUtf8()).trimmed(),
                         std::max(0, requestedSize.width())};
        // Requests may come from the toolkit's loader thread; loads run on the UI thread.
        std::shared_ptr<KivoImageLoader> loader = m_loader;
        // Queued even when the request comes from the UI thread, so the response is returned
        // before its load starts. The lambda shares the loader and the state, so a started load
        // needs neither provider nor response.
        QMetaObject::invokeMethod(
            m_context.get(),
            [loader, key = std::move(key), state] {
                detach(deliver(loader, key, state), kKivoImageProviderTag);
            },
            Qt::QueuedConnection);
        return response;
    }

private:
    static QCoro::Task<> deliver(std::shared_ptr<KivoImageLoader> loader, KivoImageKey key,
                                 std::shared_ptr<ResponseState> state) {
        QImage image;
        try {
            image = co_await loader->load(key);
        } catch (...) {
            // Without a finished signal the request would stay pending, so an exception ends in an
            // image too.
            image = transparentPixel();
        }
        QMutexLocker lock(&state->mutex);
        // Stored before the signal, as its receiver may ask for the texture right away. The lock
        // stays held across the emission so that another thread cannot destroy the response in the
        // middle of it.
        state->image = std::move(image);
        if (state->response)
            emit state->response->finished();
    }

    std::shared_ptr<KivoImageLoader> m_loader;
    // Gives queued loads their thread: the one the provider was created on.
    std::unique_ptr<QObject> m_context;
};

} // namespace

QQmlImageProviderBase *createKivoImageProvider(KivoImageCache &cache, DecodedImageCache &decoded) {
    return new KivoQuickImageProvider(cache, decoded);
}

} // namespace kivo
