/*
 * Default behaviour for engines that don't override it, expressed as libmpv property names and
 * values. resume and keepAllHlsVariants go through the virtual setEngineProperty, so they do
 * nothing on an engine that ignores properties, while captionLookProperties only builds a list for
 * its caller to apply.
 */
#include "services/playback/playback_engine.h"

#include "models/caption_style_settings.h"
#include "models/player_stream_state.h"
#include "services/playback/mpv_property_names.h"

namespace kivo {

QList<QPair<QString, QString>> IPlaybackEngine::captionLookProperties(const CaptionStyleSettings &settings,
                                                                      bool keepAssStyling) const {
    QList<QPair<QString, QString>> properties;
    // The viewer's style is left out entirely here; the override entry is the whole list.
    if (keepAssStyling) {
        properties.append({QLatin1String(mpv_names::kSubAssOverride), QStringLiteral("no")});
        return properties;
    }
    // "force" lets the style properties appended below win over an ASS track's own styling.
    properties.append({QLatin1String(mpv_names::kSubAssOverride), QStringLiteral("force")});
#ifdef Q_OS_WIN
    properties.append({QLatin1String(mpv_names::kSubFontsDir), QStringLiteral("C:\\Windows\\Fonts")});
#endif
    properties.append(settings.toMpvSubProperties());
    return properties;
}

QCoro::Task<> IPlaybackEngine::resume() {
    auto setting = setEngineProperty(QLatin1String(mpv_names::kPause), QStringLiteral("no"));
    co_await setting;
}

QCoro::Task<> IPlaybackEngine::keepAllHlsVariants() {
    auto setting = setEngineProperty(QLatin1String(mpv_names::kHlsBitrate), QStringLiteral("no"));
    co_await setting;
}

std::optional<PlayerStreamState> IPlaybackEngine::streamStats() const {
    return std::nullopt;
}

} // namespace kivo
