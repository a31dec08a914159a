/*
 * Turns libmpv properties into a PlayerStreamState. readPlayerStreamState() collects the raw
 * values from the handle in an MpvStreamSample, and playerStreamStateOf() picks the fields out of
 * that sample without touching the player. A property that cannot be read, or a node value of an
 * unexpected type, ends as an absent field instead of an error.
 */
#include "services/playback/player_stream_state.h"

#include <mpv/client.h>

#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace kivo {

namespace {

// Accepts just the two number types mpvNodeValue() produces; QVariant alone would also convert a
// text such as "25".
std::optional<double> numberOf(const QVariant &v) {
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble();
    return std::nullopt;
}

std::optional<qint64> integerOf(const QVariant &v) {
    const auto n = numberOf(v);
    // Casting NaN, infinity or a value beyond the integer's range is undefined, so the non-finite
    // ones are turned away before the cast, which cuts toward zero.
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return static_cast<qint64>(*n);
}

std::optional<QString> textOf(const QVariant &v) {
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<std::chrono::microseconds> secondsOf(std::optional<double> v) {
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    // Rounded because decimal seconds are often inexact in binary; 1.5 becomes 1500000
    // microseconds.
    return std::chrono::microseconds(static_cast<qint64>(std::llround(*v * 1e6)));
}

QVariant nodeProperty(mpv_handle *handle, const char *name) {
    mpv_node node;
    if (mpv_get_property(handle, name, MPV_FORMAT_NODE, &node) < 0)
        return {};
    // The node's strings and lists belong to libmpv, so they are copied into Qt values before the
    // node is freed. A failed read returns earlier and has nothing to free.
    QVariant out = mpvNodeValue(node);
    mpv_free_node_contents(&node);
    return out;
}

std::optional<double> doubleProperty(mpv_handle *handle, const char *name) {
    double v = 0;
    if (mpv_get_property(handle, name, MPV_FORMAT_DOUBLE, &v) < 0)
        return std::nullopt;
    return v;
}

} // namespace

QVariant mpvNodeValue(const mpv_node &node) {
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        if (node.u.list)
            for (int i = 0; i < node.u.list->num; ++i)
                list.append(mpvNodeValue(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        if (node.u.list)
            for (int i = 0; i < node.u.list->num; ++i)
                map.insert(QString::fromUtf8(node.u.list->keys[i]), mpvNodeValue(node.u.list->values[i]));
        return map;
    }
    // Other formats, MPV_FORMAT_NONE among them, give an invalid QVariant, which the readers above
    // treat as absent.
    default:
        return {};
    }
}

PlayerStreamState playerStreamStateOf(const MpvStreamSample &sample) {
    PlayerStreamState state;
    {
        const QVariantMap params = sample.videoParams.toMap();
        auto w = integerOf(params.value(QStringLiteral("dw")));
        auto h = integerOf(params.value(QStringLiteral("dh")));
        const auto rotate = integerOf(params.value(QStringLiteral("rotate")));
        // Any rotation other than 0 and 180 counts as a quarter turn: 1920 x 1080 with rotate 90
        // gives 1080 x 1920.
        if (rotate && *rotate != 0 && *rotate != 180)
            std::swap(w, h);
        state.displayWidth = w;
        state.displayHeight = h;
    }
    for (const QVariant &entry : sample.trackList.toList()) {
        const QVariantMap track = entry.toMap();
        const QVariant selected = track.value(QStringLiteral("selected"));
        const bool isSelected = selected.typeId() == QMetaType::Bool && selected.toBool();
        // A track without a type yields no text, which never equals "video". The first selected
        // video track supplies all track fields and ends the loop.
        if (!isSelected || textOf(track.value(QStringLiteral("type"))) != QStringLiteral("video"))
            continue;
        state.videoCodec = textOf(track.value(QStringLiteral("codec")));
        state.trackWidth = integerOf(track.value(QStringLiteral("demux-w")));
        state.trackHeight = integerOf(track.value(QStringLiteral("demux-h")));
        state.trackFps = numberOf(track.value(QStringLiteral("demux-fps")));
        state.trackBitrate = integerOf(track.value(QStringLiteral("demux-bitrate")));
        break;
    }
    state.audioFormat = textOf(sample.audioParams.toMap().value(QStringLiteral("format")));
    state.audioBitrate = sample.audioBitrate;
    state.cacheEnd = secondsOf(sample.cacheTime);
    state.position = secondsOf(sample.timePos);
    return state;
}

PlayerStreamState readPlayerStreamState(mpv_handle *handle) {
    if (!handle)
        return {};
    MpvStreamSample sample;
    // The properties are read one after another while the player may be running, so they can stem
    // from slightly different moments.
    sample.videoParams = nodeProperty(handle, "video-params");
    sample.trackList = nodeProperty(handle, "track-list");
    sample.audioParams = nodeProperty(handle, "audio-params");
    sample.audioBitrate = doubleProperty(handle, "audio-bitrate");
    sample.cacheTime = doubleProperty(handle, "demuxer-cache-time");
    sample.timePos = doubleProperty(handle, "time-pos");
    return playerStreamStateOf(sample);
}

} // namespace kivo
