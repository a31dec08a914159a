#pragma once

#include "core/json.h"

#include <QString>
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

// The conversions both paths use; throw DecodeError on text that is not JSON.
JsonMaps mapsFromJsonList(const QString &text);
JsonMapsByKey mapsFromJsonObject(const QString &text);

} // namespace kivo
