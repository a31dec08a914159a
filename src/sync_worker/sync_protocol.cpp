/*
 * Converts sync jobs and worker events to single JSON lines and back. Writing goes through toJson
 * and then lineOf, which adds the newline. Reading starts with SyncLineSplitter, which keeps
 * half-received characters and lines between feed calls and wants one finish call after the last
 * feed. Jobs are read leniently, with fallbacks for all but the source and the op, while event
 * fields go through stricter readers that can throw.
 */
#include "sync_worker/sync_protocol.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// The fallback stands in for a missing key and for JSON null only. Any other value, an empty
// string included, goes through json::textForm, so a number or boolean is not rejected here.
QString textOr(const Json &object, std::string_view key, const QString &fallback) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return fallback;
    return json::textForm(*value);
}

// A missing value or one that is not an object gives an empty map, so a bad optional field does
// not fail the whole job.
QHash<QString, QString> stringMap(const Json *value) {
    QHash<QString, QString> out;
    if (!value || !value->is_object())
        return out;
    for (auto it = value->begin(); it != value->end(); ++it)
        out.insert(json::toQString(it.key()), json::textForm(it.value()));
    return out;
}

// Keeps the order of the array and any duplicates, which matters for feeds processed in list
// order. Anything but an array gives an empty list.
QStringList stringList(const Json *value) {
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const Json &element : *value) {
        // Trimmed before the empty test, so an element of blanks only is dropped and one whose
        // text is " a " is kept as "a".
        QString text = json::textForm(element).trimmed();
        if (!text.isEmpty())
            out.append(std::move(text));
    }
    return out;
}

// Keys sorted, so one job always encodes to the same line.
Json stringMapJson(const QHash<QString, QString> &map) {
    // QHash hands out its keys in an order that can differ from run to run, so it can't be used
    // for output directly.
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const QString &key : std::as_const(keys))
        out[json::toStd(key)] = json::text(map.value(key));
    return out;
}

// dump() without an indent writes no line breaks and escapes those inside strings, so the newline
// added here is the only one and the reader can split on it. dump() throws when a string is not
// valid UTF-8.
QByteArray lineOf(const Json &json) {
    QByteArray line = QByteArray::fromStdString(json.dump());
    line.append('\n');
    return line;
}

} // namespace

QString syncOpText(SyncOp op) {
    return kSyncOpNames.qualifiedName(op);
}
QString syncReasonText(SyncReason reason) {
    return kSyncReasonNames.qualifiedName(reason);
}

// The source is checked before the op, so a job lacking both reports the missing source. "v" and
// "t" are not looked at; readSyncJobLine tests "t" before it calls this.
SyncJob SyncJob::fromJson(const Json &json) {
    const Json *source = json::find(json, "source");
    if (!source || !source->is_object())
        throw DecodeError(QStringLiteral("SyncJob missing source"));
    SyncJob job;
    const QString opName = textOr(json, "op", QString());
    const std::optional<SyncOp> op = kSyncOpNames.fromName(opName);
    if (!op)
        throw DecodeError(QStringLiteral("Unknown SyncOp: ") + opName);
    job.op = *op;
    // Unlike the op, a bad reason never fails the job: a missing one reads as "manual", and an
    // unknown one such as "nightly" becomes SyncReason::manual.
    job.reason =
        kSyncReasonNames.fromName(textOr(json, "reason", QStringLiteral("manual")), SyncReason::manual);
    // Elements that are not objects are skipped, but an exception from IptvCategory::fromJson for
    // an object ends the whole read.
    if (const Json *categories = json::find(json, "liveCategories"); categories && categories->is_array()) {
        for (const Json &element : *categories) {
            if (element.is_object())
                job.liveCategories.push_back(IptvCategory::fromJson(element));
        }
    }
    job.profileId = textOr(json, "profileId", QString());
    job.source = IptvSource::fromJson(*source);
    job.epgDisplayNames = stringMap(json::find(json, "epgDisplayNames"));
    job.preferredLiveQualities = stringMap(json::find(json, "preferredLiveQualities"));
    job.epgUrls = stringList(json::find(json, "epgUrls"));
    job.warmEpgUrls = stringList(json::find(json, "warmEpgUrls"));
    job.trigger = textOr(json, "trigger", QString());
    if (const Json *proxy = json::find(json, "proxy"); proxy && proxy->is_object())
        job.proxy = ProxySettings::fromJson(*proxy);
    return job;
}

// The result holds the source's credentials and the proxy in full, so treat it and the line made
// from it as secret.
Json SyncJob::toJson() const {
    Json out = Json::object();
    out["v"] = 1;
    // readSyncJobLine skips an object with any other "t", so this text and the one compared there
    // must stay the same.
    out["t"] = "job";
    out["op"] = std::string(kSyncOpNames.stdName(op));
    out["reason"] = std::string(kSyncReasonNames.stdName(reason));
    out["profileId"] = json::text(profileId);
    out["source"] = source.toJson();
    // Empty collections can be left out because fromJson reads a missing key back as an empty one.
    if (!epgDisplayNames.isEmpty())
        out["epgDisplayNames"] = stringMapJson(epgDisplayNames);
    if (!preferredLiveQualities.isEmpty())
        out["preferredLiveQualities"] = stringMapJson(preferredLiveQualities);
    if (!liveCategories.empty()) {
        Json categories = Json::array();
        for (const IptvCategory &category : liveCategories)
            categories.push_back(category.toJson());
        out["liveCategories"] = std::move(categories);
    }
    if (!epgUrls.isEmpty())
        out["epgUrls"] = json::textList(epgUrls);
    if (!warmEpgUrls.isEmpty())
        out["warmEpgUrls"] = json::textList(warmEpgUrls);
    if (!trigger.isEmpty())
        out["trigger"] = json::text(trigger);
    if (proxy)
        out["proxy"] = proxy->toJson();
    return out;
}

QByteArray SyncJob::toLine() const {
    return lineOf(toJson());
}

// Source id "42" with op xtreamLive gives "xtreamLive:42".
// SyncSchedulerState::isCatalogWriterJobKey tests the part up to the colon, so a change of format
// here must be made there too.
QString SyncJob::schedulerKey() const {
    return kSyncOpNames.name(op) + QLatin1Char(':') + source.id;
}

QStringList SyncJob::secrets() const {
    // An unset password or token goes in as an empty string, so the list has two entries without a
    // proxy and three with one, and its reader must expect empty ones.
    QStringList out{source.password.value_or(QString()), source.plexAccountToken.value_or(QString())};
    if (proxy)
        out << proxy->password;
    return out;
}

SyncEvent SyncEvent::hello() {
    SyncEvent event;
    event.t = QStringLiteral("hello");
    return event;
}

SyncEvent SyncEvent::progress(const QString &phase, const QString &status,
                              std::optional<std::int64_t> committed, std::optional<std::int64_t> total,
                              bool finalized) {
    SyncEvent event;
    event.t = QStringLiteral("progress");
    event.phase = phase;
    event.status = status;
    event.committed = committed;
    event.total = total;
    // Set even when false, so a progress line carries "finalized" each time, while committed and
    // total appear only when given.
    event.finalized = finalized;
    return event;
}

SyncEvent SyncEvent::done(bool skipped, std::int64_t sqlCount, const QString &fingerprint,
                          const QString &indexFingerprint, bool written) {
    SyncEvent event;
    event.t = QStringLiteral("done");
    event.skipped = skipped;
    event.sqlCount = sqlCount;
    // An empty fingerprint is stored as a set value, but toJson leaves it out. Such an event comes
    // back from fromJson with the field unset and so does not compare equal to the one sent.
    event.fingerprint = fingerprint;
    event.indexFingerprint = indexFingerprint;
    event.written = written;
    return event;
}

SyncEvent SyncEvent::failure(const QString &message) {
    SyncEvent event;
    event.t = QStringLiteral("error");
    event.error = message;
    return event;
}

SyncJobResult SyncEvent::result() const {
    // The values go by position into SyncJobResult's fields. skipped and written are both bool, so
    // swapping them would still compile.
    return {skipped.value_or(false), sqlCount.value_or(0), written.value_or(false),
            failedFeeds.value_or(QMap<QString, QString>())};
}

// A missing "t" does not throw: it reads as empty text, and then none of isHello, isProgress,
// isDone and isError holds.
SyncEvent SyncEvent::fromJson(const Json &json) {
    SyncEvent event;
    event.t = textOr(json, "t", QString());
    const auto text = [&json](std::string_view key) -> std::optional<QString> {
        const Json *value = json::find(json, key);
        return value ? json::readOptText(*value, key) : std::nullopt;
    };
    const auto integer = [&json](std::string_view key) -> std::optional<std::int64_t> {
        const Json *value = json::find(json, key);
        return value ? json::readOptInt(*value, key) : std::nullopt;
    };
    const auto flag = [&json](std::string_view key) -> std::optional<bool> {
        const Json *value = json::find(json, key);
        return value ? json::readOptBool(*value, key) : std::nullopt;
    };
    event.phase = text("phase");
    event.status = text("status");
    event.committed = integer("committed");
    event.total = integer("total");
    event.finalized = flag("finalized");
    event.skipped = flag("skipped");
    event.sqlCount = integer("sqlCount");
    event.fingerprint = text("fingerprint");
    event.indexFingerprint = text("indexFingerprint");
    event.written = flag("written");
    event.error = text("error");
    // An absent key leaves failedFeeds unset and an empty object sets an empty map; toJson writes
    // neither. An entry whose reason reads as nothing is dropped.
    if (const Json *failed = json::find(json, "failedFeeds")) {
        if (!failed->is_object())
            throw DecodeError(QStringLiteral("failedFeeds is not an object"));
        QMap<QString, QString> feeds;
        for (auto it = failed->begin(); it != failed->end(); ++it)
            if (const std::optional<QString> reason = json::readOptText(it.value(), "failedFeeds"))
                feeds.insert(QString::fromStdString(it.key()), *reason);
        event.failedFeeds = std::move(feeds);
    }
    return event;
}

Json SyncEvent::toJson() const {
    Json out = Json::object();
    out["v"] = 1;
    out["t"] = json::text(t);
    if (phase)
        out["phase"] = json::text(*phase);
    if (status)
        out["status"] = json::text(*status);
    if (committed)
        out["committed"] = *committed;
    if (total)
        out["total"] = *total;
    if (finalized)
        out["finalized"] = *finalized;
    if (skipped)
        out["skipped"] = *skipped;
    if (sqlCount)
        out["sqlCount"] = *sqlCount;
    if (fingerprint && !fingerprint->isEmpty())
        out["fingerprint"] = json::text(*fingerprint);
    if (indexFingerprint && !indexFingerprint->isEmpty())
        out["indexFingerprint"] = json::text(*indexFingerprint);
    if (written)
        out["written"] = *written;
    if (error)
        out["error"] = json::text(*error);
    // QMap iterates in key order, so the feeds need no sorting as in stringMapJson.
    if (failedFeeds && !failedFeeds->isEmpty()) {
        Json feeds = Json::object();
        for (auto it = failedFeeds->cbegin(); it != failedFeeds->cend(); ++it)
            feeds[it.key().toStdString()] = json::text(it.value());
        out["failedFeeds"] = std::move(feeds);
    }
    return out;
}

QByteArray SyncEvent::toLine() const {
    return lineOf(toJson());
}

// Input may be cut anywhere, even inside a character, since the decoder keeps the partial bytes.
// Feeding "ab\ncd" returns "ab" and holds "cd"; feeding "e\n" next returns "cde".
QStringList SyncLineSplitter::feed(const QByteArray &bytes) {
    m_pending += m_decoder.decode(bytes);
    // The decoder replaces malformed bytes and goes on, so lines are still returned after an
    // error. Callers must ask hasError() before they use them; once set, the flag stays set.
    if (m_decoder.hasError())
        m_error = true;
    return take(false);
}

QStringList SyncLineSplitter::finish() {
    // A line end flushes the decoder: bytes of an unfinished character left
    // over make it report an error.
    m_pending += m_decoder.decode(QByteArray("\n"));
    if (m_decoder.hasError())
        m_error = true;
    return take(true);
}

// With "a\r\nb" pending, the CR ends "a", the LF ends an empty line that is dropped, and "b" stays
// for the next call. A CR LF pair split between two feeds therefore adds no extra line.
QStringList SyncLineSplitter::take(bool atEnd) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const QChar c = m_pending.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        const QString line = m_pending.mid(start, i - start).trimmed();
        if (!line.isEmpty())
            lines.append(line);
        start = i + 1;
    }
    // Removed once after the loop: cutting the text inside it would shift the positions that i and
    // start refer to.
    m_pending.remove(0, start);
    if (atEnd) {
        const QString line = m_pending.trimmed();
        if (!line.isEmpty())
            lines.append(line);
        m_pending.clear();
    }
    return lines;
}

} // namespace kivo
