/*
 * Turns the playback session's state into a plain view struct for QML to read. The setters swap
 * one input, connect to its change signal and call recompute, which builds a new view through the
 * static builder and emits viewChanged only when the result differs from the one held. The builder
 * uses nothing but its arguments. Without a sound-only item the view goes back to its defaults and
 * the stage is inactive.
 */
#include "widgets/audio_only_stage.h"

#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

QString trimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

} // namespace

AudioOnlyStageView AudioOnlyStageView::of(const MediaItem &item, bool compact, bool loadingWithoutError,
                                          const AppLocalizations &texts,
                                          const std::function<QString(const MediaItem &)> &displayTitle) {
    AudioOnlyStageView v;
    v.artUrl = trimmed(item.artUrl());
    const bool hasArt = !v.artUrl.isEmpty();
    v.showBackdrop = hasArt && !compact;
    // A full stage that is still loading hides its centre, and with it the texts; a compact one
    // keeps its badge while it loads.
    v.showCentre = compact || !loadingWithoutError;
    v.showTexts = !compact && v.showCentre;
    v.badgeSide = compact ? kCompactBadgeSide : kBadgeSide;
    // Twice the shown side: 148 decodes at 296, the compact 40 at 80.
    v.badgeDecodeWidth = 2 * v.badgeSide;
    v.badgeFadeIn = !compact;
    // The texts stay empty here, so a compact stage compares equal when only a title changes and
    // QML hears nothing.
    if (!v.showTexts)
        return v;
    const bool liveLike = item.kind == MediaKind::live || item.kind == MediaKind::catchup;
    v.title = liveLike && displayTitle ? displayTitle(item) : item.title;
    const QString subtitle = trimmed(item.subtitle);
    const QString group = trimmed(item.group);
    if (!subtitle.isEmpty())
        v.subtitle = localizePersistedSubtitle(texts, subtitle).trimmed();
    else if (!group.isEmpty())
        v.subtitle = group;
    else
        v.subtitle = texts.radio();
    v.badgeText = texts.liveBadge();
    return v;
}

AudioOnlyStageModel::AudioOnlyStageModel(QObject *parent) : QObject(parent) {}

QObject *AudioOnlyStageModel::session() const {
    return m_session;
}

QObject *AudioOnlyStageModel::texts() const {
    return m_texts;
}

void AudioOnlyStageModel::setSession(QObject *value) {
    if (!rebindTo(m_session, value, this))
        return;
    // A null session gets no connection; recompute then clears the view.
    if (m_session)
        connect(m_session, &PlaybackProvider::changed, this, &AudioOnlyStageModel::recompute);
    emit inputsChanged();
    recompute();
}

void AudioOnlyStageModel::setTexts(QObject *value) {
    if (!rebindTo(m_texts, value, this))
        return;
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &AudioOnlyStageModel::recompute);
    emit inputsChanged();
    recompute();
}

void AudioOnlyStageModel::setCompact(bool value) {
    if (!assignField(m_compact, value))
        return;
    emit inputsChanged();
    recompute();
}

void AudioOnlyStageModel::recompute() {
    std::optional<MediaItem> item;
    bool active = false;
    if (m_session && !m_session->isDisposed() && m_session->isAudioOnly()) {
        // Copies the item, so the view is built from a value the session can't change meanwhile.
        item = m_session->session().current ? m_session->session().current : m_session->live().liveChannel();
        active = item.has_value();
    }
    AudioOnlyStageView view;
    if (item) {
        const bool loadingWithoutError = m_session->isLoading() && !m_session->errorText();
        LibraryProvider &library = m_session->library();
        // The lambda may hold the library by reference because the builder calls it before
        // returning and doesn't keep it.
        view = AudioOnlyStageView::of(
            *item, m_compact, loadingWithoutError,
            m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en"),
            [&library](const MediaItem &i) { return library.guide().liveOrCatchupDisplayTitle(i); });
    }
    if (active == m_active && view == m_view)
        return;
    m_active = active;
    m_view = std::move(view);
    emit viewChanged();
}

} // namespace kivo
