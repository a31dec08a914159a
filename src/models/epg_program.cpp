/*
 * Holds the logic of guide programmes, their reminders and a compact row store for a whole guide.
 * A reminder is built from a programme, and its key serves as the id from which the notification
 * number is hashed. The row store is filled first, with texts either pointing into the source
 * bytes or copied to an arena, and is then sorted through a ranking of the channel ids. Rows carry
 * only offsets and indexes, so they can be read only through the store that made them.
 */
#include "models/epg_program.h"

#include "core/json_read.h"
#include "core/stable_hash.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace kivo {

Json EpgProgram::toJson() const {
    Json j = Json::object();
    j["channelId"] = json::text(channelId);
    j["title"] = json::text(title);
    j["start"] = json::text(start.toUtc().toIso());
    j["end"] = json::text(end.toUtc().toIso());
    if (description)
        j["description"] = json::text(*description);
    if (imageUrl)
        j["imageUrl"] = json::text(*imageUrl);
    if (catchupId)
        j["catchupId"] = json::text(*catchupId);
    j["hasArchive"] = hasArchive;
    return j;
}

std::chrono::microseconds EpgProgram::duration() const {
    return std::chrono::microseconds(end.usSinceEpoch() - start.usSinceEpoch());
}

// With the end left out, two programmes that meet at 20:00 are not both airing at that moment.
bool EpgProgram::isAiringAt(const DateTime &t) const { return !(start > t) && t < end; }

double EpgProgram::progressAt(const DateTime &t) const {
    if (!isAiringAt(t))
        return 0;
    const std::int64_t lengthMs = (end.usSinceEpoch() - start.usSinceEpoch()) / 1000;
    // A programme shorter than one millisecond can be airing and still have a length of 0 here,
    // which would divide by zero. For a normal case, 15 minutes into an hour is 900000 / 3600000 =
    // 0.25.
    if (lengthMs == 0)
        return 0;
    const std::int64_t elapsedMs = (t.usSinceEpoch() - start.usSinceEpoch()) / 1000;
    return std::clamp(double(elapsedMs) / double(lengthMs), 0.0, 1.0);
}

namespace {

// Tens and units are written separately so that both parts keep two digits: 9:05 becomes "09:05".
QString clockTextOf(const DateTime::Fields &f) {
    const QChar text[] = {QChar(u'0' + f.hour / 10), QChar(u'0' + f.hour % 10), QChar(u':'),
                          QChar(u'0' + f.minute / 10), QChar(u'0' + f.minute % 10)};
    return QString(text, 5);
}

} // namespace

QString EpgProgram::clockOf(const DateTime &t) {
    return clockTextOf(t.toLocal().fields());
}

QString EpgProgram::clockOf(const DateTime &t, const LocalZoneOffsets &zone) {
    return clockTextOf(zone.localFields(t));
}

QString EpgProgram::timeWindow() const { return clockOf(start) + QChar(0x2013) + clockOf(end); }

QString EpgProgram::timeWindow(const LocalZoneOffsets &zone) const {
    return clockOf(start, zone) + QChar(0x2013) + clockOf(end, zone);
}

// The start and title are part of the key, so a programme that is moved or renamed gets a
// different one.
QString EpgProgram::reminderKey(const QString &channelItemId, const EpgProgram &program) {
    return channelItemId + QLatin1Char('|') + QString::number(program.start.msSinceEpoch()) + QLatin1Char('|') +
           program.title;
}

EpgReminder EpgReminder::fromJson(const Json &j) {
    json::requireObject(j, "Reminder");
    EpgReminder r;
    auto text = [&](const char *key) {
        const Json *v = json::find(j, key);
        return v ? json::readOptText(*v, key) : std::nullopt;
    };
    r.id = text("id").value_or(QString());
    r.mediaItemId = text("mediaItemId").value_or(QString());
    r.channelTitle = text("channelTitle").value_or(QString());
    r.programTitle = text("programTitle").value_or(QString());
    r.epgChannelId = text("epgChannelId");
    r.description = text("description");
    const Json *start = json::find(j, "start");
    // A missing "start" is passed on as JSON null, so it is rejected like any other value that is
    // not a date.
    r.start = json::readDate(start ? *start : Json(), "start").toUtc();
    return r;
}

Json EpgReminder::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["mediaItemId"] = json::text(mediaItemId);
    j["channelTitle"] = json::text(channelTitle);
    j["programTitle"] = json::text(programTitle);
    j["start"] = json::text(start.toUtc().toIso());
    if (epgChannelId)
        j["epgChannelId"] = json::text(*epgChannelId);
    if (description)
        j["description"] = json::text(*description);
    return j;
}

EpgReminder EpgReminder::fromProgram(const QString &channelTitle, const QString &channelItemId,
                                     const EpgProgram &program) {
    EpgReminder r;
    r.id = EpgProgram::reminderKey(channelItemId, program);
    r.mediaItemId = channelItemId;
    r.channelTitle = channelTitle;
    r.programTitle = program.title;
    r.start = program.start;
    r.epgChannelId = program.channelId;
    r.description = program.description;
    return r;
}

std::int32_t EpgReminder::notificationId() const {
    // Clearing the top bit keeps the number non-negative once signed: a hash of 0x80000001 becomes
    // 1. Two ids can therefore share a number.
    return static_cast<std::int32_t>(fnv1a32(id.toUtf8()) & 0x7fffffffu);
}

EpgGuideRows::EpgGuideRows(QByteArray source) : m_source(std::move(source)) {}

bool EpgGuideRows::canReference(qint64 at, qint64 size) const {
    // The end must stay below the arena flag, the top bit of an offset, or a source position would
    // be read as an arena one.
    return at >= 0 && size >= 0 && at + size <= m_source.size() && at + size < qint64(Text::kInArena);
}

EpgGuideRows::Text EpgGuideRows::referenceSource(qint64 at, qint64 size) const {
    // The assertion is active only in debug builds, so callers must ask canReference first.
    Q_ASSERT(canReference(at, size));
    return Text{quint32(at), quint32(size)};
}

EpgGuideRows::Text EpgGuideRows::copyToArena(QByteArrayView text) {
    // The offset is taken before appending, as that is where the new text will begin. With 10
    // bytes in the arena, a 5-byte text gets at = 0x8000000A and size = 5. The limit is tested
    // first, so a throw leaves the arena unchanged.
    const qsizetype at = m_arena.size();
    if (at + text.size() >= qsizetype(Text::kInArena))
        throw std::length_error("guide texts over 2 GiB");
    m_arena.append(text);
    return Text{Text::kInArena | quint32(at), quint32(text.size())};
}

quint32 EpgGuideRows::channelIndex(QByteArrayView id) {
    // A deep copy, so the id may be a view of short-lived bytes. The list and the hash must grow
    // together, because the index handed out is the id's place in the list.
    const QByteArray key = id.toByteArray();
    const auto found = m_channelIndex.constFind(key);
    if (found != m_channelIndex.cend())
        return *found;
    const auto index = quint32(m_channelIds.size());
    m_channelIds.push_back(key);
    m_channelIndex.insert(key, index);
    return index;
}

// Null and empty texts both give an empty view here; optionalText keeps them apart. An arena view
// stays valid only until the arena next grows or is cleared.
QByteArrayView EpgGuideRows::text(Text t) const {
    if (t.isNull() || t.size == 0)
        return {"", 0};
    if (t.at & Text::kInArena)
        return QByteArrayView(m_arena.constData() + (t.at & ~Text::kInArena), t.size);
    return QByteArrayView(m_source.constData() + t.at, t.size);
}

std::optional<QByteArrayView> EpgGuideRows::optionalText(Text t) const {
    if (t.isNull())
        return std::nullopt;
    return text(t);
}

void EpgGuideRows::clear() {
    *this = EpgGuideRows();
}

void EpgGuideRows::sortByKey() {
    // Ranks the ids once so that the row sort compares integers instead of channel texts. With ids
    // "b", "a", byId is 1, 0 and rank is 1, 0, so rows of "a" come first. The rows' channel
    // indexes are left as they are.
    std::vector<quint32> rank(m_channelIds.size());
    {
        std::vector<quint32> byId(m_channelIds.size());
        std::iota(byId.begin(), byId.end(), 0u);
        std::sort(byId.begin(), byId.end(),
                  [this](quint32 a, quint32 b) { return m_channelIds[a] < m_channelIds[b]; });
        for (quint32 k = 0; k < byId.size(); ++k)
            rank[byId[k]] = k;
    }
    std::sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) {
        if (a.channel != b.channel)
            return rank[a.channel] < rank[b.channel];
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        if (a.endMs != b.endMs)
            return a.endMs < b.endMs;
        const int titles = text(a.title).compare(text(b.title));
        if (titles != 0)
            return titles < 0;
        // std::sort does not keep equal elements in place, so the guide position settles ties.
        return a.order < b.order;
    });
}

} // namespace kivo
