#pragma once

#include "core/enum_names.h"
#include "core/json.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/proxy_settings.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// The messages between the app and the sync worker process: one job line in
// on the worker's standard input, event lines out on its standard output.
// Each line is one compact JSON object with "v" 1 and its kind in "t".

enum class SyncOp { xtreamVod, xtreamLive, xmltvEpg };
inline constexpr EnumNames<SyncOp, 3> kSyncOpNames{"SyncOp", {"xtreamVod", "xtreamLive", "xmltvEpg"}};

enum class SyncReason { manual, soft, idle, rebuild, deep };
inline constexpr EnumNames<SyncReason, 5> kSyncReasonNames{"SyncReason",
                                                           {"manual", "soft", "idle", "rebuild", "deep"}};

// "SyncOp.xtreamLive", "SyncReason.manual".
QString syncOpText(SyncOp op);
QString syncReasonText(SyncReason reason);

// What a job gives its caller.
struct SyncJobResult {
    // Nothing had to be written: the content was unchanged.
    bool skipped = false;
    // Rows or programmes the job reports.
    std::int64_t sqlCount = 0;
    // The database changed in a way readers must reload.
    bool written = false;
    // Guide jobs: each feed that gave nothing, with the reason.
    QMap<QString, QString> failedFeeds;

    bool operator==(const SyncJobResult &) const = default;
};

// One catalogue sync job.
struct SyncJob {
    SyncOp op = SyncOp::xtreamVod;
    SyncReason reason = SyncReason::manual;
    QString profileId;
    // The whole source, credentials included (a synthetic one for guide jobs).
    IptvSource source;
    // What started a guide job; empty when nothing in particular.
    QString trigger;
    // Guide channel id to display name (live jobs).
    QHash<QString, QString> epgDisplayNames;
    // Live family key to the chosen variant (live jobs).
    QHash<QString, QString> preferredLiveQualities;
    // Live categories the app already holds; empty: the job fetches them.
    std::vector<IptvCategory> liveCategories;
    // Guide feeds in processing order, and those that may be reused when the
    // guide database already holds them.
    QStringList epgUrls;
    QStringList warmEpgUrls;
    // The profile's proxy; the worker's downloads go through it.
    std::optional<ProxySettings> proxy;

    // Reads a job object. Throws DecodeError "SyncJob missing source" when
    // "source" is not an object, "Unknown SyncOp: <op>" for an unknown op,
    // and the source record's own error for a source of no known type.
    static SyncJob fromJson(const Json &json);
    // "v", "t", "op", "reason", "profileId", "source", then the maps, lists,
    // trigger and proxy only when not empty.
    Json toJson() const;
    // The compact job line with its newline.
    QByteArray toLine() const;

    // Key of the job on the serial scheduler: "<op name>:<source id>".
    QString schedulerKey() const;
    // Passwords and tokens the job carries, for the redactor.
    QStringList secrets() const;
};

// One message from the worker.
struct SyncEvent {
    QString t;
    std::optional<QString> phase;
    std::optional<QString> status;
    std::optional<std::int64_t> committed;
    std::optional<std::int64_t> total;
    std::optional<bool> finalized;
    std::optional<bool> skipped;
    std::optional<std::int64_t> sqlCount;
    std::optional<QString> fingerprint;
    std::optional<QString> indexFingerprint;
    std::optional<bool> written;
    std::optional<QString> error;
    // Feed address to the reason it failed (guide jobs).
    std::optional<QMap<QString, QString>> failedFeeds;

    static SyncEvent hello();
    static SyncEvent progress(const QString &phase, const QString &status,
                              std::optional<std::int64_t> committed = std::nullopt,
                              std::optional<std::int64_t> total = std::nullopt, bool finalized = false);
    static SyncEvent done(bool skipped, std::int64_t sqlCount, const QString &fingerprint = {},
                          const QString &indexFingerprint = {}, bool written = false);
    static SyncEvent failure(const QString &message);

    bool isHello() const { return t == QLatin1String("hello"); }
    bool isProgress() const { return t == QLatin1String("progress"); }
    bool isDone() const { return t == QLatin1String("done"); }
    bool isError() const { return t == QLatin1String("error"); }

    // Absent fields read false, 0 and false.
    SyncJobResult result() const;

    // Throws DecodeError for a field of the wrong JSON kind; integers from
    // any number, cut toward zero.
    static SyncEvent fromJson(const Json &json);
    // "v", "t", then each set field in declaration order; empty
    // fingerprints are left out.
    Json toJson() const;
    QByteArray toLine() const;

    bool operator==(const SyncEvent &) const = default;
};

// Splits a byte stream into trimmed, non-empty UTF-8 lines (LF, CR LF or CR
// end a line). Malformed UTF-8 is remembered and reported by hasError().
class SyncLineSplitter {
public:
    // The complete lines in `bytes` (with what was left over before).
    QStringList feed(const QByteArray &bytes);
    // The last unterminated line, when the stream has ended.
    QStringList finish();
    bool hasError() const { return m_error; }

private:
    QStringList take(bool atEnd);

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_pending;
    bool m_error = false;
};

} // namespace kivo
