#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "models/epg_program.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

struct EpgParseResult {
    // Sorted by start, earliest first; equal starts keep document order.
    std::vector<EpgProgram> programs;
    // Guide channel id to display name.
    QMap<QString, QString> channelNames;

    // {"programs": [...], "channelNames": {...}}
    Json toJson() const;
};

// A guide read into guide database rows.
struct EpgRowsParse {
    // Programmes with a non-blank channel id (trimmed), in the order of the
    // guide table's key; times as UTC milliseconds, a missing title "Program".
    EpgGuideRows rows;
    // Guide channel id to display name.
    QMap<QString, QString> channelNames;
};

// Bounds of one guide read. A guide is read as it streams, so these bound
// the work of one feed, not the memory: what is held stays small at any size.
struct EpgParseLimits {
    static constexpr qint64 kMaxInputBytes = 2'147'483'648;
    static constexpr qint64 kMaxDecodedChars = 2'147'483'648;
    // A gzip stream may decode to at most this many times its own size
    // (guides compress about ten to one); past kExpansionFloor of text.
    static constexpr qint64 kMaxExpansion = 100;
    static constexpr qint64 kExpansionFloor = 16'777'216;
    qint64 maxInputBytes = kMaxInputBytes;
    // UTF-16 code units of the decoded document; negative for no bound.
    qint64 maxDecodedChars = kMaxDecodedChars;
    // Negative for no bound.
    qint64 maxExpansion = kMaxExpansion;
};

// A guide over one of the limits. Nothing of it is returned.
class EpgTooLargeError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// True when the bytes (after an optional UTF-8 byte order mark and bytes <= 0x20) start with '<'.
bool epgBytesLookLikeXmltv(const QByteArray &bytes);

// Whether a body that does not look like XML is to be gunzipped: gzip magic, a content encoding
// naming gzip, or a URL path ending in ".gz".
bool epgBodyNeedsGunzip(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                        const std::optional<QString> &url);

// The document text of a guide body: plain when it looks like XML, else gunzipped when
// epgBodyNeedsGunzip says so. UTF-8 is read leniently (malformed sequences become U+FFFD).
// Throws DecodeError for an unreadable gzip stream and EpgTooLargeError past the limits.
QString decodeEpgResponseBody(const QByteArray &bytes, const std::optional<QString> &contentEncoding = std::nullopt,
                              const std::optional<QString> &url = std::nullopt,
                              const EpgParseLimits &limits = {});

// The text without its first document type declaration, internal subset included.
QString xmltvWithoutDoctype(const QString &text);

// Takes one programme as it is read, with the channel names read so far.
using EpgProgramHandler = std::function<void(EpgProgram &&program, const QMap<QString, QString> &names)>;

// Reads a guide as its bytes arrive, gunzipping it when its first bytes, the
// content encoding or the address say so (as epgBodyNeedsGunzip), and hands
// each programme to `each` in document order. Only the programme being read
// is held. feed() and finish() throw DecodeError (malformed XML, an
// unreadable or cut-off gzip stream) and EpgTooLargeError past the limits.
class EpgStreamParser {
public:
    EpgStreamParser(EpgProgramHandler each, std::optional<QString> contentEncoding = std::nullopt,
                    std::optional<QString> url = std::nullopt, EpgParseLimits limits = {});
    ~EpgStreamParser();
    EpgStreamParser(const EpgStreamParser &) = delete;
    EpgStreamParser &operator=(const EpgStreamParser &) = delete;

    void feed(QByteArrayView piece);
    // The end of the input; gives the channel names.
    QMap<QString, QString> finish();
    // Channel names read so far.
    const QMap<QString, QString> &channelNames() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// Reads XMLTV channels and programmes with a streaming reader; no tree is built, no DTD or
// external entity is ever loaded.
class EpgParser {
public:
    // Throws DecodeError for a malformed document.
    EpgParseResult parseDocument(QStringView text) const;
    // Decode and parse in one stream: the decoded document is never held whole.
    // Throws DecodeError (malformed XML or gzip) and EpgTooLargeError.
    EpgParseResult parseBytes(const QByteArray &bytes, const std::optional<QString> &contentEncoding = std::nullopt,
                              const std::optional<QString> &url = std::nullopt,
                              const EpgParseLimits &limits = {}) const;

    // The same read handing each programme to `each` in document order (not
    // sorted) instead of keeping them; gives the channel names. A failure of
    // `each` ends the read and is passed on.
    QMap<QString, QString> parseBytesEach(const QByteArray &bytes, EpgProgramHandler each,
                                          const std::optional<QString> &contentEncoding = std::nullopt,
                                          const std::optional<QString> &url = std::nullopt,
                                          const EpgParseLimits &limits = {}) const;

    // The same read into rows for the guide database, sorted by its key;
    // the rows keep (a share of) `bytes` and point into it.
    EpgRowsParse parseRows(const QByteArray &bytes, const std::optional<QString> &contentEncoding = std::nullopt,
                           const std::optional<QString> &url = std::nullopt,
                           const EpgParseLimits &limits = {}) const;

    // "YYYYMMDDhhmmss" with an optional " +HHMM" / " -HHMM"; fields roll over like calendar
    // arithmetic (minute 60 is the next hour). None when it does not read.
    static std::optional<DateTime> parseXmltvDate(QStringView value);
};

} // namespace kivo
