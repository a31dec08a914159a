#include "compat/json_file_workers.h"
#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models/home_shelf_snapshot.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kVodTag = QStringLiteral("vod");

bool isVodOrSeries(MediaKind kind) {
    return kind == MediaKind::vod || kind == MediaKind::series;
}

QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DecodeError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

template <typename T>
QCoro::Task<> saveKeyedCache(LibraryStore self, QString key, QList<QPair<QString, T>> entries) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    Json object = Json::object();
    for (const auto &[name, value] : std::as_const(entries))
        object[json::toStd(name)] = value.toJson();
    const QString text =
        co_await LibraryStore::encodeJson(std::move(object), static_cast<int>(entries.size()));
    co_await view->setString(key, text);
}

// Every value read, or none at all.
template <typename T>
QCoro::Task<QList<QPair<QString, T>>> loadKeyedCache(LibraryStore self, QString key, QString label) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    QList<QPair<QString, T>> out;
    if (!text || text->isEmpty())
        co_return out;
    try {
        const JsonMapsByKey maps = co_await decodeJsonObjectMapsInWorker(*text);
        out.reserve(static_cast<qsizetype>(maps.size()));
        Stopwatch slice;
        for (qsizetype k = 0; k < static_cast<qsizetype>(maps.size()); ++k) {
            out.append({maps[k].first, T::fromJson(maps[k].second)});
            if (uiSliceCheckDue(k, kUiSliceCheckMask))
                co_await yieldUiIfDue(slice, label);
        }
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("unreadable cache %1, using none").arg(key), errorText(e));
        out.clear();
    }
    co_return out;
}

} // namespace

QCoro::Task<QString> LibraryStore::profileFilePath(QString fileName) {
    LibraryStore self = *this;
    const QString folder = co_await self.profileDirectory();
    co_return QDir(folder).filePath(fileName);
}

// ---- VOD stream cache ----------------------------------------------------------

QCoro::Task<> LibraryStore::saveVodCache(std::vector<MediaItem> items) {
    LibraryStore self = *this;
    try {
        JsonMaps maps;
        Stopwatch slice;
        for (const MediaItem &item : items) {
            if (!isVodOrSeries(item.kind))
                continue;
            const qsizetype before = static_cast<qsizetype>(maps.size());
            maps.push_back(item.toJson());
            if (uiSliceCheckDue(before, kUiSliceCheckMask))
                co_await yieldUiIfDue(slice, QStringLiteral("vod-cache-save-maps"));
        }
        items.clear();
        const QString path = co_await self.profileFilePath(kVodCacheFile);
        co_await writeJsonMapsToFileInWorker(std::move(maps), path);
    } catch (const std::exception &e) {
        KivoLog::w(kVodTag, QStringLiteral("disk cache save failed"), errorText(e));
    }
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadVodCache(QStringList knownSourceIds) {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kVodCacheFile);
        const QFileInfo info(path);
        if (!info.exists() || info.size() == 0)
            co_return std::vector<MediaItem>();
        QElapsedTimer timer;
        timer.start();
        const QSet<QString> known(knownSourceIds.cbegin(), knownSourceIds.cend());
        JsonMapSorter keep = [known](const Json &object) {
            const Json *source = json::find(object, "sourceId");
            const QString id = source ? json::textFormOrEmpty(*source) : QString();
            return id.isEmpty() || id == kLocalSourceId || known.contains(id) ? 0 : -1;
        };
        SortedJsonMaps sorted =
            co_await sortJsonFileMapsInWorker(path, 1, std::move(keep), QStringLiteral("vod-cache-parse"));
        int skipped = 0;
        std::vector<MediaItem> items = co_await hydrateSkippingBad(std::move(sorted.bins[0]), &skipped);
        noteSkippedElements(kVodCacheFile, skipped);
        KivoLog::i(kVodTag, QStringLiteral("disk cache parse %1ms items=%2 bytes=%3")
                                .arg(timer.elapsed())
                                .arg(items.size())
                                .arg(info.size()));
        co_return items;
    } catch (const std::exception &e) {
        KivoLog::w(kVodTag, QStringLiteral("disk cache parse failed"), errorText(e));
    }
    co_return std::vector<MediaItem>();
}

// ---- live channel index --------------------------------------------------------

QCoro::Task<> LibraryStore::saveLiveChannelIndex(LiveChannelIndex index) {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kLiveIndexFile);
        co_await writeJsonValueToFileInWorker(path, index.toJson());
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("live channel index not saved"), errorText(e));
    }
}

QCoro::Task<std::optional<LiveChannelIndex>> LibraryStore::loadLiveChannelIndex() {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kLiveIndexFile);
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        auto decode = [path]() -> std::optional<LiveChannelIndex> {
            const QByteArray bytes = readSmallFile(path);
            if (bytes.isEmpty())
                return std::nullopt;
            const Json value =
                Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            if (!value.is_object())
                return std::nullopt;
            return LiveChannelIndex::fromJson(value);
        };
        QCoro::Task<std::optional<LiveChannelIndex>> task = kivoCompute(std::move(decode));
        co_return co_await task;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// ---- home-shelf snapshot -------------------------------------------------------

QCoro::Task<> LibraryStore::saveHomeShelfSnapshot(HomeShelfSnapshot snapshot) {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kHomeShelfSnapshotFile);
        co_await writeJsonValueToFileInWorker(path, snapshot.toJson());
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("home shelf snapshot not saved"), errorText(e));
    }
}

QCoro::Task<std::optional<HomeShelfSnapshot>> LibraryStore::loadHomeShelfSnapshot() {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kHomeShelfSnapshotFile);
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        const QByteArray bytes = readSmallFile(path);
        if (bytes.isEmpty())
            co_return std::nullopt;
        const Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        co_return HomeShelfSnapshot::tryDecode(value);
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<> LibraryStore::clearHomeShelfSnapshot() {
    LibraryStore self = *this;
    try {
        const QString path = co_await self.profileFilePath(kHomeShelfSnapshotFile);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            KivoLog::w(kStoreLogTag, QStringLiteral("home shelf snapshot not removed"));
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("home shelf snapshot not removed"), errorText(e));
    }
}

// ---- segment and details caches ------------------------------------------------

QCoro::Task<> LibraryStore::saveSegmentCache(SegmentCache segments) {
    return saveKeyedCache(*this, kSegmentCacheKey, std::move(segments));
}

QCoro::Task<LibraryStore::SegmentCache> LibraryStore::loadSegmentCache() {
    return loadKeyedCache<MediaSegmentBundle>(*this, kSegmentCacheKey,
                                              QStringLiteral("playback-segments-decode"));
}

QCoro::Task<> LibraryStore::saveDetailsCache(DetailsCache details) {
    return saveKeyedCache(*this, kDetailsCacheKey, std::move(details));
}

QCoro::Task<LibraryStore::DetailsCache> LibraryStore::loadDetailsCache() {
    return loadKeyedCache<MediaDetails>(*this, kDetailsCacheKey, QStringLiteral("catalog-details-decode"));
}

} // namespace kivo
