// The viewer's caption look on the libmpv engine: ASS tracks keep their own
// styling when asked, everything else is drawn in the viewer's style.
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"

#include "providers/library_provider.h"

#include "compat/detach.h"

#include <QDebug>

namespace kivo {

// The mode key describes what was sent to one particular engine. After an engine change it says
// nothing about the new one, so it is dropped and the look is sent again.
QCoro::Task<> PlaybackTracks::applyCaptionLookFresh() {
    if (m_captionEngine != m_engine.get())
        m_captionModeKey.reset();
    auto applying = applyCaptionRenderingMode(m_captionStyle);
    co_await applying;
}

// Answers false without an engine or a selected subtitle track. The codec is filled in only when
// the engine reports one; the item's own subtitle list goes along as a further hint.
bool PlaybackTracks::currentSubtitleIsAss() const {
    if (!m_engine)
        return false;
    const std::optional<EngineMediaTrack> current = currentTrackOf(false);
    if (!current)
        return false;
    SelectedSubtitleTrack selected{current->id, std::nullopt, current->external};
    if (!current->codec.isEmpty())
        selected.codec = current->codec;
    return subtitleTrackLooksLikeAss(selected, m_s.current ? m_s.current->subtitles : QList<ExternalSubtitle>());
}

// The style and fonts folder are stored before anything is applied, so they are remembered even
// when the call below returns early, and the two reapplying methods can use them later.
QCoro::Task<> PlaybackTracks::applyCaptionStyle(CaptionStyleSettings settings,
                                                std::optional<QString> extraFontsDir) {
    m_captionStyle = settings;
    m_captionFontsDir = std::move(extraFontsDir);
    auto applying = applyCaptionRenderingMode(std::move(settings));
    co_await applying;
}

// Without the reset an unchanged style would match the stored key and nothing would be sent.
void PlaybackTracks::reapplyCaptionRenderingModeFresh() {
    m_captionModeKey.reset();
    detach(applyCaptionRenderingMode(m_captionStyle), QStringLiteral("player"));
}

QCoro::Task<> PlaybackTracks::applyCaptionRenderingMode(CaptionStyleSettings settings) {
    if (!mpvEngineInUse())
        co_return;
    QPointer<PlaybackTracks> self(this);
    // Both the session part and the engine can go away during the waits below, so each is held
    // weakly and tested after every one.
    QPointer<IPlaybackEngine> engine(m_engine.get());
    const bool ass = currentSubtitleIsAss();
    const bool native = settings.preferAss && ass;
    const QString assFlag = ass ? QStringLiteral("true") : QStringLiteral("false");
    // The key names everything the look depends on. A native ASS track gives "native:true"
    // whatever the style is; otherwise it is "styled:false:" or "styled:true:" followed by the
    // style as JSON and the fonts folder, so changing either one gives a new key.
    const QString key = native ? QStringLiteral("native:") + assFlag
                               : QStringLiteral("styled:") + assFlag + u':' +
                                     QString::fromStdString(settings.toJson().dump()) + u':' +
                                     m_captionFontsDir.value_or(QStringLiteral("null"));
    if (m_captionModeKey == key && m_captionEngine == engine)
        co_return;

    // Each property on its own: one the engine rejects does not stop the rest.
    const QList<QPair<QString, QString>> properties = engine->captionLookProperties(settings, native);
    bool anyApplied = false;
    if (!native && m_captionFontsDir && !m_captionFontsDir->isEmpty()) {
        try {
            auto linking = engine->setCaptionFontsDir(*m_captionFontsDir);
            co_await linking;
            anyApplied = true;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Caption rendering mode failed: " + QString::fromUtf8(e.what());
        }
        // Also stops when the session has moved to another engine. The key is not stored then, so
        // a later call starts over.
        if (!self || !engine || engine != m_engine.get())
            co_return;
    }
    for (const auto &[name, value] : properties) {
        try {
            auto setting = engine->setEngineProperty(name, value);
            co_await setting;
            anyApplied = true;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Caption rendering mode failed: " + QString::fromUtf8(e.what());
        }
        if (!self || !engine || engine != m_engine.get())
            co_return;
    }
    // One accepted property is enough to store the key. When none was accepted the key stays as it
    // was, and the next call tries again.
    if (anyApplied) {
        m_captionModeKey = key;
        m_captionEngine = engine;
    }
}

} // namespace kivo
