#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <list>
#include <qcoro/qcorotask.h>

class QQmlImageProviderBase;

namespace kivo {

class KivoImageCache;

// The address fit for logs and error reports: the values of query
// parameters whose names hold "token", "auth", "key", "sig" or "password"
// become "REDACTED". An address without a query comes back unchanged.
QString redactArtworkUrl(const QString &url);

// One decoded artwork: the address and the widest decode wanted (0: the
// image's own size).
struct KivoImageKey {
    QString url;
    int width = 0;

    bool operator==(const KivoImageKey &other) const { return url == other.url && width == other.width; }
    // KivoImageProvider("<redacted address>", width: <width>)
    QString toString() const;
};

size_t qHash(const KivoImageKey &key, size_t seed = 0) noexcept;

// Decoded artwork, least recently used first out once either limit is passed.
class DecodedImageCache {
public:
    static constexpr int kDefaultMaxImages = 1500;
    static constexpr qint64 kDefaultMaxBytes = 201'326'592;

    // The cache the artwork image provider of the screens uses.
    static DecodedImageCache &instance();

    void setLimits(int maxImages, qint64 maxBytes);
    int maxImages() const { return m_maxImages; }
    qint64 maxBytes() const { return m_maxBytes; }

    // The image, now the most recently used; a null image when absent.
    QImage find(const KivoImageKey &key);
    void insert(const KivoImageKey &key, const QImage &image);
    void remove(const KivoImageKey &key);
    void clear();

    int count() const { return int(m_entries.size()); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Entry {
        KivoImageKey key;
        QImage image;
    };
    void evict();

    int m_maxImages = kDefaultMaxImages;
    qint64 m_maxBytes = kDefaultMaxBytes;
    qint64 m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<KivoImageKey, std::list<Entry>::iterator> m_index;
};

// Decodes image bytes no wider than `width` pixels (0: any width), the
// height in proportion; images are never enlarged. Null when the bytes are
// no image.
QImage decodeArtwork(const QByteArray &bytes, int width);

// A fully transparent 1x1 image: what shows when no artwork could be had.
QImage transparentPixel();

// Loads artwork through the disk cache and keeps decodes in `decoded`. A
// load that gives nothing is not kept, so the next request tries again; bytes
// that do not decode are discarded from the disk cache and count as a failure.
class KivoImageLoader {
public:
    KivoImageLoader(KivoImageCache &cache, DecodedImageCache &decoded);

    // Gives a transparent pixel once the disk cache is gone.
    QCoro::Task<QImage> load(KivoImageKey key);

private:
    QPointer<KivoImageCache> m_cache;
    DecodedImageCache &m_decoded;
};

// The screens' asynchronous image provider over KivoImageLoader, to be added
// to a QML engine (which takes ownership) as "kivo". Its ids are
// percent-encoded addresses; the requested width is the decode width. Made
// on the UI thread, where its loads run.
QQmlImageProviderBase *createKivoImageProvider(KivoImageCache &cache, DecodedImageCache &decoded);

} // namespace kivo
