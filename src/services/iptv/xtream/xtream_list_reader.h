#pragma once

#include "core/json.h"

#include <QByteArray>
#include <functional>
#include <istream>

namespace kivo {

// Reads an Xtream list answer (one JSON array) from a stream without holding
// the whole document: each top-level element that is a JSON object is built
// on its own and handed to `onEntry`; other elements are dropped. A document
// that is valid JSON but not an array gives no entries. Invalid JSON or
// UTF-8 throws DecodeError. Returns the number of entries handed on; with
// `isArray`, sets it to whether the document was an array.
qint64 readXtreamList(std::istream &in, const std::function<void(Json &&)> &onEntry, bool *isArray = nullptr);

} // namespace kivo
