#include "models/epg_program.h"

#include "core/json_read.h"
#include "core/stable_hash.h"

#include <algorithm>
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

bool EpgProgram::isAiringAt(const DateTime &t) const { return !(start > t) && t < end; }

double EpgProgram::progressAt(const DateTime &t) const {
    if (!isAiringAt(t))
        return 0;
    const std::int64_t lengthMs = (end.usSinceEpoch() - start.usSinceEpoch()) / 1000;
    if (lengthMs == 0)
        return 0;
    const std::int64_t elapsedMs = (t.usSinceEpoch() - start.usSinceEpoch()) / 1000;
    return std::clamp(double(elapsedMs) / double(lengthMs), 0.0, 1.0);
}

QString EpgProgram::clockOf(const DateTime &t) {
    const DateTime::Fields f = t.toLocal().fields();
    return QStringLiteral("%1:%2").arg(f.hour, 2, 10, QLatin1Char('0')).arg(f.minute, 2, 10, QLatin1Char('0'));
}

QString EpgProgram::timeWindow() const { return clockOf(start) + QChar(0x2013) + clockOf(end); }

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
    return static_cast<std::int32_t>(fnv1a32(id.toUtf8()) & 0x7fffffffu);
}

} // namespace kivo
