/*
 * Sets how much decoded artwork may stay in memory and empties it under pressure. Both functions
 * work on the shared DecodedImageCache, which has no lock, so they belong on the thread its loads
 * run on.
 */
#include "services/images/kivo_memory.h"

#include "services/diagnostics/kivo_log.h"
#include "services/images/kivo_image_cache.h"
#include "services/images/kivo_image_provider.h"

namespace kivo {

void KivoMemory::configureImageCache(bool tvShell, std::optional<int> memoryClassMb) {
    DecodedImageCache &cache = DecodedImageCache::instance();
    // The memory class wins over the TV shell: a TV of class 128 gets 500 images, while 129 or 0
    // falls through to the next test.
    if (memoryClassMb && *memoryClassMb >= 1 && *memoryClassMb <= 128)
        cache.setLimits(500, 67'108'864);
    else if (tvShell)
        cache.setLimits(800, 100'663'296);
    else
        cache.setLimits(DecodedImageCache::kDefaultMaxImages, DecodedImageCache::kDefaultMaxBytes);
}

void KivoMemory::handleMemoryPressure(const std::function<void()> &dropLibraryCaches) {
    DecodedImageCache &cache = DecodedImageCache::instance();
    // Read before clear() sets both to zero, since the log line reports them.
    const int images = cache.count();
    const qint64 bytes = cache.bytes();
    cache.clear();
    KivoImageCache::instance().dropTransientMemory();
    if (dropLibraryCaches)
        dropLibraryCaches();
    KivoLog::i(QStringLiteral("memory"), QStringLiteral("pressure: cleared imageCache (was %1 imgs / %2 MB)")
                                             .arg(images)
                                             .arg(double(bytes) / 1048576.0, 0, 'f', 1));
}

} // namespace kivo
