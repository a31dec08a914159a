#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

// A list of JSON objects, and objects by key in document order.
using JsonMaps = std::vector<Json>;
using JsonMapsByKey = std::vector<std::pair<QString, Json>>;

inline constexpr int kJsonWorkerChunk = 400;
inline constexpr int kJsonWorkerThreshold = 32768;

// Writes the maps as one compact JSON array, atomically (temporary file,
// flush, rename); writes to one path run one after another. From 400 maps on
// they move to the worker in runs of 400 with 1 ms pauses. Span "catalog-save".
QCoro::Task<> writeJsonMapsToFileInWorker(JsonMaps maps, QString path);

// Writes one JSON value's compact text atomically on a worker. Span "json-write".
QCoro::Task<> writeJsonValueToFileInWorker(QString path, Json value);

// The objects of a JSON array text (other elements skipped; a non-array gives
// none). Throws DecodeError when the text is not JSON. Texts of 32768
// characters or more decode on a worker and arrive in runs of 400. Span "json-list".
QCoro::Task<JsonMaps> decodeJsonListMapsInWorker(QString text);

// The object-valued members of a JSON object text, in order (a non-object
// gives none). Throws DecodeError when the text is not JSON. Span "json-object".
QCoro::Task<JsonMapsByKey> decodeJsonObjectMapsInWorker(QString text);

// The objects of a JSON array sorted into bins: `sort` gives each object's
// bin, or a negative number to drop it (counted in `dropped`). Elements that
// are not objects are skipped and not counted.
struct SortedJsonMaps {
    std::vector<JsonMaps> bins;
    qsizetype dropped = 0;
    // Whether the value was an array at all.
    bool array = false;
};
using JsonMapSorter = std::function<int(const Json &object)>;

// The file at `path` (or `bytes`) read as UTF-8 JSON and sorted into `binCount`
// bins. From 32768 bytes on, reading, parsing and sorting run on a worker and
// the bins come back in runs of 400 with 1 ms pauses, inside the watchdog span
// `label`. A value that is no array gives empty bins. Throws DecodeError when
// the file cannot be read or is not valid UTF-8 JSON.
QCoro::Task<SortedJsonMaps> sortJsonFileMapsInWorker(QString path, int binCount, JsonMapSorter sort,
                                                     QString label);
QCoro::Task<SortedJsonMaps> sortJsonBytesMapsInWorker(QByteArray bytes, int binCount, JsonMapSorter sort,
                                                      QString label);

// The conversions both paths use; throw DecodeError on text that is not JSON.
JsonMaps mapsFromJsonList(const QString &text);
JsonMapsByKey mapsFromJsonObject(const QString &text);

} // namespace kivo
