/*
 * Saves and loads the media catalogue as a JSON array in a profile file, with a text entry in the
 * preferences as the fallback. A save filters the items, writes the file on a worker and then
 * drops the entry; if the file cannot be used, the entry is written instead. A load sorts the raw
 * objects into a kept bin and a live bin, passes the live items to a handler and returns the kept
 * ones. When that sorting found something to move out, the load also rewrites the file. Loads and
 * saves share a set of unreadable files, which stops a save from overwriting one that did not
 * decode.
 */
#include "compat/json_file_workers.h"
#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models/media_item.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kCatalogTag = QStringLiteral("catalog");

// The values are both the results of sortCatalogObject and the indexes into SortedJsonMaps::bins,
// so they must stay below the bin count of 2 that the loads pass.
enum CatalogBin { keptBin = 0, liveBin = 1 };

// Catalogue files found unreadable in this run, by absolute path (UI thread).
QSet<QString> &unreadableCatalogFiles() {
    // One set for the whole process, so a mark made by one LibraryStore copy is seen by a save
    // through another.
    static QSet<QString> paths;
    return paths;
}

QString fileKey(const QString &path) {
    // Makes relative and absolute spellings of a path give the same key. Symbolic links are not
    // resolved.
    return QFileInfo(path).absoluteFilePath();
}

// Chooses the bin from the raw JSON, before a MediaItem is built. Kind "live" gives 1 whatever the
// origin, "vod" from "iptvXtream" gives -1, which names no bin, and "vod" from another origin
// gives 0. A missing kind reads as empty text and is kept. The rule must agree with
// belongsInCatalog.
int sortCatalogObject(const Json &object) {
    const Json *kind = json::find(object, "kind");
    const Json *origin = json::find(object, "origin");
    const QString kindText = kind ? json::textFormOrEmpty(*kind) : QString();
    if (kindText == u"live")
        return liveBin;
    if (origin && json::textFormOrEmpty(*origin) == u"iptvXtream" &&
        (kindText == u"vod" || kindText == u"series"))
        return -1;
    return keptBin;
}

// The JSON objects of the items that belong in the catalogue, in order.
QCoro::Task<JsonMaps> catalogMaps(const std::vector<MediaItem> &items) {
    // `items` is a reference that is read again after each yield, so the caller must keep the
    // vector alive until this task has finished.
    JsonMaps maps;
    maps.reserve(items.size());
    Stopwatch slice;
    for (qsizetype k = 0; k < static_cast<qsizetype>(items.size()); ++k) {
        if (!LibraryStore::belongsInCatalog(items[k]))
            continue;
        maps.push_back(items[k].toJson());
        if (uiSliceCheckDue(k, 31))
            co_await yieldUiIfDue(slice, QStringLiteral("catalog-save-maps"));
    }
    co_return maps;
}

QCoro::Task<> writeLegacyEntry(LibraryStore self, JsonMaps maps) {
    // The maps move into the closure, so the encoding works on data of its own and not on the
    // suspended coroutine's variables.
    auto encode = [maps = std::move(maps)] {
        Json list = Json::array();
        for (const Json &map : maps)
            list.push_back(map);
        return compactJsonText(list);
    };
    QCoro::Task<QString> task = kivoCompute(std::move(encode), QStringLiteral("catalog-json"));
    const QString text = co_await task;
    co_await saveTextEntry(self, LibraryStore::kLegacyCatalogKey, text);
}

// Keeps an unreadable file for recovery before a save replaces it.
void setUnreadableFileAside(const QString &path) {
    const QString aside = path + LibraryStore::kCatalogUnreadableSuffix;
    // QFile::rename does not replace an existing file, so an earlier copy has to go first. At most
    // one set-aside file remains per path.
    QFile::remove(aside);
    // The exception ends up in saveCatalog, which then leaves the file where it is and writes the
    // preferences entry.
    if (!QFile::rename(path, aside))
        throw std::runtime_error(QStringLiteral("cannot set aside %1").arg(path).toStdString());
    KivoLog::w(kCatalogTag, QStringLiteral("unreadable catalogue file kept as %1").arg(aside));
}

struct HydratedCatalog {
    std::vector<MediaItem> items;
    // Turns false when the live handler throws. loadCatalog then leaves the file alone, so the
    // live channels can be offered again on the next load.
    bool handedOver = true;
};

QCoro::Task<HydratedCatalog> hydrateCatalog(SortedJsonMaps sorted, LibraryStore::LiveItemsHandler onLiveItems,
                                            bool skipLive) {
    HydratedCatalog out;
    JsonMaps &live = sorted.bins[liveBin];
    if (!live.empty() && !skipLive) {
        int skipped = 0;
        std::vector<MediaItem> liveItems =
            co_await LibraryStore::hydrateSkippingBad(std::move(live), &skipped);
        noteSkippedElements(LibraryStore::kCatalogFile, skipped);
        // Covers the handover alone: a failing handler is logged and the kept items are still
        // returned. An exception from hydration itself goes on to the caller.
        try {
            if (onLiveItems)
                co_await onLiveItems(std::move(liveItems));
        } catch (const std::exception &e) {
            KivoLog::w(kCatalogTag, QStringLiteral("live channels of the catalogue not handed over"),
                       errorText(e));
            out.handedOver = false;
        }
    }
    int skipped = 0;
    out.items = co_await LibraryStore::hydrateSkippingBad(std::move(sorted.bins[keptBin]), &skipped);
    noteSkippedElements(LibraryStore::kCatalogFile, skipped);
    co_return out;
}

} // namespace

// The same rule as sortCatalogObject, applied to built items. If this one let more through than
// the other, items would be saved and then sorted out again on the next load.
bool LibraryStore::belongsInCatalog(const MediaItem &item) {
    if (item.kind == MediaKind::live)
        return false;
    return !(item.origin == MediaOrigin::iptvXtream &&
             (item.kind == MediaKind::vod || item.kind == MediaKind::series));
}

QCoro::Task<> LibraryStore::saveCatalog(std::vector<MediaItem> items) {
    // A copy in the coroutine frame, so the steps after a suspension do not depend on the object
    // the call was made on.
    LibraryStore self = *this;
    QElapsedTimer timer;
    timer.start();
    JsonMaps maps = co_await catalogMaps(items);
    const qint64 mapMs = timer.restart();
    const qsizetype count = static_cast<qsizetype>(maps.size());
    const QString base = QStringLiteral("save in %1ms items=%2 map=%3 encode+write=%4");

    bool toFile = true;
    QString path;
    // A failure in this block, be it finding the path or setting the file aside, does not end the
    // save; it switches to the preferences entry.
    try {
        path = co_await self.profileFilePath(kCatalogFile);
        if (unreadableCatalogFiles().contains(fileKey(path))) {
            if (maps.empty())
                toFile = false; // nothing worth replacing the unreadable file with
            else if (QFileInfo::exists(path))
                setUnreadableFileAside(path);
        }
    } catch (const std::exception &e) {
        KivoLog::w(kCatalogTag, QStringLiteral("catalogue file unavailable"), errorText(e));
        toFile = false;
    }
    if (toFile) {
        try {
            // The maps are given away here, which is why the failure path below has to build them
            // again from `items`.
            co_await writeJsonMapsToFileInWorker(std::move(maps), path);
            unreadableCatalogFiles().remove(fileKey(path));
            ScopedPrefs *view = co_await self.ensurePrefs();
            // The entry goes only after the file is written, so one stored copy exists throughout.
            // Left in place, it could bring back old items when the file is missing or unreadable.
            if (view->containsKey(kLegacyCatalogKey))
                co_await view->remove(kLegacyCatalogKey);
            const qint64 writeMs = timer.elapsed();
            KivoLog::i(kCatalogTag, base.arg(mapMs + writeMs).arg(count).arg(mapMs).arg(writeMs));
            co_return;
        } catch (const std::exception &e) {
            KivoLog::w(kCatalogTag, QStringLiteral("catalogue file not written"), errorText(e));
        }
        // Restarted so that the logged write time leaves out the failed file attempt; it does
        // include building the maps a second time.
        timer.restart();
        maps = co_await catalogMaps(items);
    }
    co_await writeLegacyEntry(self, std::move(maps));
    const qint64 writeMs = timer.elapsed();
    KivoLog::i(kCatalogTag, base.arg(mapMs + writeMs).arg(count).arg(mapMs).arg(writeMs) +
                                QStringLiteral(" source=prefs"));
}

// Reads the file first and turns to the preferences entry when the file is absent or fails to
// decode. Live channels go to `onLiveItems` and are not part of the result.
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadCatalog(LiveItemsHandler onLiveItems, bool skipLive) {
    LibraryStore self = *this;
    QElapsedTimer timer;
    timer.start();
    // Outside the try block, so a failure to find the path reaches the caller instead of leading
    // to the entry.
    const QString path = co_await self.profileFilePath(kCatalogFile);
    const QFileInfo info(path);
    if (info.exists()) {
        try {
            const qint64 size = info.size();
            const qint64 readMs = timer.restart();
            // An empty file counts as an empty catalogue, not as an unreadable one: its mark is
            // cleared and the entry is not consulted.
            if (size == 0) {
                unreadableCatalogFiles().remove(fileKey(path));
                KivoLog::i(kCatalogTag, QStringLiteral("load in %1ms items=0 read=%1").arg(readMs));
                co_return std::vector<MediaItem>();
            }
            SortedJsonMaps sorted = co_await sortJsonFileMapsInWorker(path, 2, sortCatalogObject,
                                                                      QStringLiteral("catalog-decode"));
            // JSON of another shape, such as an object, is treated like text that does not parse.
            if (!sorted.array)
                throw DecodeError(QStringLiteral("the catalogue file holds no JSON array"));
            unreadableCatalogFiles().remove(fileKey(path));
            const qint64 decodeMs = timer.restart();
            // Must be worked out before `sorted` is moved away. With 3 dropped objects and no live
            // ones it is true, and the file is rewritten without the 3.
            const bool moved = sorted.dropped > 0 || !sorted.bins[liveBin].empty();
            HydratedCatalog hydrated = co_await hydrateCatalog(std::move(sorted), onLiveItems, skipLive);
            const qint64 hydrateMs = timer.restart();
            if (moved && hydrated.handedOver) {
                // The live channels now live in their database: store the rest alone.
                try {
                    JsonMaps kept = co_await catalogMaps(hydrated.items);
                    // Has its own try block because the outer handler would mark the file
                    // unreadable and lose the items already hydrated.
                    co_await writeJsonMapsToFileInWorker(std::move(kept), path);
                } catch (const std::exception &e) {
                    KivoLog::w(kCatalogTag, QStringLiteral("catalogue file not rewritten"), errorText(e));
                }
            }
            KivoLog::i(kCatalogTag,
                       QStringLiteral("load in %1ms items=%2 read=%3 decode=%4 hydrate=%5 skipLive=%6")
                           .arg(readMs + decodeMs + hydrateMs)
                           .arg(hydrated.items.size())
                           .arg(readMs)
                           .arg(decodeMs)
                           .arg(hydrateMs)
                           .arg(skipLive ? QStringLiteral("true") : QStringLiteral("false")));
            // `hydrated.items` is a member, not a local variable, so without std::move the vector
            // would be copied.
            co_return std::move(hydrated.items);
        } catch (const std::exception &e) {
            // The mark makes the next saveCatalog set the file aside before writing. Control then
            // falls through to the preferences entry.
            unreadableCatalogFiles().insert(fileKey(path));
            KivoLog::w(kCatalogTag,
                       QStringLiteral("catalogue file does not decode; it is kept and not overwritten"),
                       errorText(e));
        }
        timer.restart();
    }

    const std::optional<QString> text = co_await loadTextEntry(self, kLegacyCatalogKey);
    if (!text) {
        KivoLog::i(kCatalogTag, QStringLiteral("load in %1ms items=0 source=prefs").arg(timer.elapsed()));
        co_return std::vector<MediaItem>();
    }
    QByteArray bytes = text->toUtf8();
    const qint64 readMs = timer.restart();
    // No try block surrounds this path, so a decoding failure reaches the caller. The entry is not
    // rewritten here; it stays until saveCatalog has written the file.
    SortedJsonMaps sorted = co_await sortJsonBytesMapsInWorker(std::move(bytes), 2, sortCatalogObject,
                                                               QStringLiteral("catalog-decode"));
    const qint64 decodeMs = timer.restart();
    HydratedCatalog hydrated = co_await hydrateCatalog(std::move(sorted), onLiveItems, skipLive);
    const qint64 hydrateMs = timer.restart();
    KivoLog::i(kCatalogTag, QStringLiteral("load in %1ms items=%2 read=%3 decode=%4 hydrate=%5 source=prefs")
                                .arg(readMs + decodeMs + hydrateMs)
                                .arg(hydrated.items.size())
                                .arg(readMs)
                                .arg(decodeMs)
                                .arg(hydrateMs));
    co_return std::move(hydrated.items);
}

} // namespace kivo
