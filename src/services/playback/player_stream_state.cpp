#include "services/playback/player_stream_state.h"

#include <mpv/client.h>

#include <cmath>
#include <cstring>

namespace kivo {

namespace {

// Owns a node filled by mpv_get_property.
class NodeHolder {
public:
    NodeHolder(mpv_handle *handle, const char *name) {
        m_ok = mpv_get_property(handle, name, MPV_FORMAT_NODE, &m_node) >= 0;
    }
    ~NodeHolder() {
        if (m_ok)
            mpv_free_node_contents(&m_node);
    }
    NodeHolder(const NodeHolder &) = delete;
    NodeHolder &operator=(const NodeHolder &) = delete;
    const mpv_node *get() const { return m_ok ? &m_node : nullptr; }

private:
    mpv_node m_node{};
    bool m_ok = false;
};

const mpv_node *mapValue(const mpv_node *map, const char *key) {
    if (!map || map->format != MPV_FORMAT_NODE_MAP)
        return nullptr;
    const mpv_node_list *list = map->u.list;
    for (int i = 0; i < list->num; ++i) {
        if (std::strcmp(list->keys[i], key) == 0)
            return &list->values[i];
    }
    return nullptr;
}

std::optional<double> numberOf(const mpv_node *node) {
    if (!node)
        return std::nullopt;
    if (node->format == MPV_FORMAT_INT64)
        return static_cast<double>(node->u.int64);
    if (node->format == MPV_FORMAT_DOUBLE)
        return node->u.double_;
    return std::nullopt;
}

std::optional<qint64> integerOf(const mpv_node *node) {
    const auto v = numberOf(node);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return static_cast<qint64>(*v);
}

std::optional<QString> textOf(const mpv_node *node) {
    if (!node || node->format != MPV_FORMAT_STRING)
        return std::nullopt;
    return QString::fromUtf8(node->u.string);
}

std::optional<double> doubleProperty(mpv_handle *handle, const char *name) {
    double v = 0;
    if (mpv_get_property(handle, name, MPV_FORMAT_DOUBLE, &v) < 0)
        return std::nullopt;
    return v;
}

std::optional<std::chrono::microseconds> secondsProperty(mpv_handle *handle, const char *name) {
    const auto v = doubleProperty(handle, name);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return std::chrono::microseconds(static_cast<qint64>(std::llround(*v * 1e6)));
}

} // namespace

PlayerStreamState readPlayerStreamState(mpv_handle *handle) {
    PlayerStreamState state;
    if (!handle)
        return state;

    {
        NodeHolder params(handle, "video-params");
        auto w = integerOf(mapValue(params.get(), "dw"));
        auto h = integerOf(mapValue(params.get(), "dh"));
        const auto rotate = integerOf(mapValue(params.get(), "rotate"));
        if (rotate && *rotate != 0 && *rotate != 180)
            std::swap(w, h);
        state.displayWidth = w;
        state.displayHeight = h;
    }
    {
        NodeHolder tracks(handle, "track-list");
        const mpv_node *list = tracks.get();
        if (list && list->format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < list->u.list->num; ++i) {
                const mpv_node *track = &list->u.list->values[i];
                const mpv_node *selected = mapValue(track, "selected");
                const bool isSelected = selected && selected->format == MPV_FORMAT_FLAG && selected->u.flag;
                if (!isSelected || textOf(mapValue(track, "type")) != QStringLiteral("video"))
                    continue;
                state.videoCodec = textOf(mapValue(track, "codec"));
                state.trackWidth = integerOf(mapValue(track, "demux-w"));
                state.trackHeight = integerOf(mapValue(track, "demux-h"));
                state.trackFps = numberOf(mapValue(track, "demux-fps"));
                state.trackBitrate = integerOf(mapValue(track, "demux-bitrate"));
                break;
            }
        }
    }
    {
        NodeHolder audio(handle, "audio-params");
        state.audioFormat = textOf(mapValue(audio.get(), "format"));
    }
    state.audioBitrate = doubleProperty(handle, "audio-bitrate");
    state.cacheEnd = secondsProperty(handle, "demuxer-cache-time");
    state.position = secondsProperty(handle, "time-pos");
    return state;
}

} // namespace kivo
