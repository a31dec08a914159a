/*
 * Judges from one entry's JSON metadata whether that entry of the Plex cloud catalogue is shown.
 * plexCloudMetadataIsListed weighs two signals: video-like objects under "Media", and a verdict
 * over the availability objects that can be yes, no or unknown. Both read their objects through
 * plexMapList, so a lone object and a list behave alike, and texts are compared trimmed and in
 * lower case.
 */
#include "services/media_server/plex_cloud_playable.h"

#include "core/json_read.h"

namespace kivo {
namespace {

// The value as text, trimmed and in lower case; missing is empty.
QString cloudText(const Json &object, std::string_view key) {
    const Json *v = json::find(object, key);
    return v ? json::textFormOrEmpty(*v).trimmed().toLower() : QString();
}

// The first key that is present and not null decides, even when its text turns out blank; later
// keys are not consulted then.
QString firstCloudText(const Json &object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json *v = json::find(object, key); v && !v->is_null())
            return json::textFormOrEmpty(*v).trimmed().toLower();
    return {};
}

bool looksLikeTrailer(const Json &media) {
    const Json *v = json::find(media, "extraType");
    if (!v || v->is_null())
        return false;
    const QString text = json::textFormOrEmpty(*v).trimmed().toLower();
    return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("false");
}

bool looksLikeVideo(const Json &media) {
    if (!cloudText(media, "protocol").isEmpty() || !cloudText(media, "videoCodec").isEmpty() ||
        !cloudText(media, "container").isEmpty())
        return true;
    const Json *duration = json::find(media, "duration");
    // Compared as the number it is: a huge one need not fit an integer.
    const double ms = duration && duration->is_number() ? duration->get<double>() : 0;
    // Reached only without protocol, codec and container: 60000 counts as video, 59999 does not,
    // and a duration written as text counts as 0.
    return ms >= 60000;
}

bool offerIsPaid(const QString &offer) {
    // The first three match inside longer words, so "rental" is paid too; "tvod" has to be the
    // whole text.
    return offer.contains(QLatin1String("buy")) || offer.contains(QLatin1String("rent")) ||
           offer.contains(QLatin1String("purchase")) || offer == QLatin1String("tvod");
}

bool availabilityIsPlexPlayable(const Json &availability) {
    const QString platform = firstCloudText(availability, {"platform", "platformInfo", "title"});
    const QString offer = firstCloudText(availability, {"offerType", "offer"});
    // Checked before the platform, so a rental is refused even when its platform names Plex.
    if (offerIsPaid(offer))
        return false;
    if (platform.contains(QLatin1String("plex")))
        return true;
    // Another named platform rules the offer out even when it is free; the offer type decides only
    // when no platform is given.
    if (!platform.isEmpty())
        return false;
    return offer == QLatin1String("avod") || offer == QLatin1String("free");
}

} // namespace

QList<Json> plexMapList(const Json *value) {
    QList<Json> out;
    if (!value)
        return out;
    if (value->is_array()) {
        for (const Json &element : *value)
            if (element.is_object())
                out.append(element);
    } else if (value->is_object()) {
        out.append(*value);
    }
    return out;
}

bool plexCloudHasPlayableMedia(const Json &meta) {
    for (const Json &media : plexMapList(json::find(meta, "Media")))
        if (!looksLikeTrailer(media) && looksLikeVideo(media))
            return true;
    return false;
}

std::optional<bool> plexCloudAvailabilityIsPlexHosted(const Json &meta) {
    const Json *value = json::find(meta, "Availability");
    if (!value || value->is_null())
        value = json::find(meta, "availability");
    const QList<Json> offers = plexMapList(value);
    if (offers.isEmpty())
        return std::nullopt;
    for (const Json &offer : offers)
        if (availabilityIsPlexPlayable(offer))
            return true;
    return false;
}

bool plexCloudMetadataIsListed(const Json &meta) {
    const std::optional<bool> hosted = plexCloudAvailabilityIsPlexHosted(meta);
    // Unknown availability counts in favour of a show and against anything else. For the latter,
    // playable media is enough even when the availability says no.
    if (cloudText(meta, "type") == QLatin1String("show"))
        return hosted.value_or(true);
    return plexCloudHasPlayableMedia(meta) || hosted.value_or(false);
}

} // namespace kivo
