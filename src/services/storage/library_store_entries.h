#pragma once

// Internal to the LibraryStore topic files: reading and writing single entries.

#include "core/json.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_state.h"

#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The JSON value of a text; a discarded value when it is not JSON.
Json parseJsonOrDiscarded(const QString &text);

QCoro::Task<> saveTextEntry(LibraryStore self, QString key, QString text);
QCoro::Task<std::optional<QString>> loadTextEntry(LibraryStore self, QString key);
QCoro::Task<> saveFlagEntry(LibraryStore self, QString key, bool on);
// False when absent.
QCoro::Task<bool> loadFlagEntry(LibraryStore self, QString key);
QCoro::Task<> removeEntry(LibraryStore self, QString key);

// The elements of `array` read one by one with `read`, in order; elements
// that are not objects or that `read` rejects are skipped and counted in
// `skipped`. A value that is no array gives none.
template <typename T, typename F>
std::vector<T> readObjectsSkippingBad(const Json &array, F read, int &skipped) {
    std::vector<T> out;
    skipped = 0;
    if (!array.is_array())
        return out;
    out.reserve(array.size());
    for (const Json &element : array) {
        if (!element.is_object()) {
            ++skipped;
            continue;
        }
        try {
            out.push_back(read(element));
        } catch (const std::exception &) {
            ++skipped;
        }
    }
    return out;
}

// Journals, once per load, that `skipped` elements of the list under `key`
// could not be read and were left out.
void noteSkippedElements(const QString &key, int skipped);

// The records' JSON objects as one compact array text.
template <typename T> QString recordsJsonText(const std::vector<T> &records) {
    Json list = Json::array();
    for (const T &record : records)
        list.push_back(record.toJson());
    return compactJsonText(list);
}

// The objects of the array under `key` read with `read`; unreadable
// elements are left out, and anything but an array gives none.
template <typename T, typename F>
QCoro::Task<std::vector<T>> loadRecordsSkippingBad(LibraryStore self, QString key, F read) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    if (!text || text->isEmpty())
        co_return std::vector<T>();
    int skipped = 0;
    std::vector<T> out = readObjectsSkippingBad<T>(parseJsonOrDiscarded(*text), read, skipped);
    noteSkippedElements(key, skipped);
    co_return out;
}

} // namespace kivo
