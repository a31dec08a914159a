/*
 * Keeps a cached selection of the playback state for the extra cast controls and turns their taps
 * into calls on the playback provider. Each provider change runs reselect(), which takes a fresh
 * selection and signals only when it differs from the cached one; the rate, skip and neighbour
 * getters read that cache. The taps start detached coroutines, so they first check that the
 * provider still exists and is not disposed. The speed picker is a modal whose model hands the
 * tapped speed to a closer, and the speed is applied once the modal has closed.
 */
#include "widgets/cast_transport_extras.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/media_segment.h"
#include "models/playback_preferences.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QUrl>
#include <cmath>

namespace kivo {

namespace {

const QString kCastExtrasTag = QStringLiteral("cast extras");

} // namespace

QList<CastSpeedChoice> castSpeedChoices(const QList<double> &cycle, double rate) {
    QList<CastSpeedChoice> out;
    // A rate of 1.2504 still marks the 1.25 row (difference 0.0004), while 1.26 does not. A NaN or
    // infinite rate, or one that is not on offer, leaves every row unselected.
    for (double speed : castPlaybackSpeeds(cycle))
        out.append({speed, formatPlaybackRateLabel(speed), std::isfinite(rate) && std::abs(speed - rate) < 0.001});
    return out;
}

CastSpeedPickerModel::CastSpeedPickerModel(QList<CastSpeedChoice> choices, QString title, QString closeTip,
                                           QObject *parent)
    : QObject(parent), m_choices(std::move(choices)), m_title(std::move(title)), m_closeTip(std::move(closeTip)) {}

QVariantList CastSpeedPickerModel::rows() const {
    QVariantList out;
    for (const CastSpeedChoice &c : m_choices)
        out.append(QVariantMap{{QStringLiteral("label"), c.label}, {QStringLiteral("selected"), c.selected}});
    return out;
}

void CastSpeedPickerModel::choose(int index) {
    // The index comes from the view, so one out of range is ignored, as is a tap before
    // setCloser() has run.
    if (index < 0 || index >= m_choices.size() || !m_closer)
        return;
    m_closer(QVariant(m_choices[index].speed));
}

void CastSpeedPickerModel::dismiss() {
    // The invalid variant does not convert to a double, so showCastSpeedPicker() leaves the rate
    // alone.
    if (m_closer)
        m_closer(QVariant());
}

QCoro::Task<> showCastSpeedPicker(AppModalHost &modals, PlaybackProvider &playback, AppLocalizations texts) {
    // The provider can be destroyed while the modal is open; the reference would then dangle,
    // whereas this pointer turns null.
    QPointer<PlaybackProvider> session(&playback);
    auto model = makeModalModel<CastSpeedPickerModel>(
        castSpeedChoices(playback.library().playbackSettings().cyclePlaybackSpeeds(),
                         playback.controls().playbackRate()),
        texts.playbackSpeed(), texts.close());
    AppModalOptions options;
    options.useRootNavigator = true;
    auto showing = showClosable(modals, QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/CastSpeedPicker.qml")),
                                model.get(), options);
    // The coroutine frame holds the model across this wait, because the modal is given only a raw
    // pointer to it.
    const std::optional<QVariant> chosen = co_await showing;
    if (!chosen || !session || session->isDisposed())
        co_return;
    bool ok = false;
    const double speed = chosen->toDouble(&ok);
    if (!ok || !std::isfinite(speed))
        co_return;
    auto setting = session->controls().setPlaybackRate(speed);
    co_await setting;
}

QString skipSegmentLabel(const AppLocalizations &texts, MediaSegmentType type) {
    switch (type) {
    case MediaSegmentType::intro: return texts.skipIntro();
    case MediaSegmentType::recap: return texts.skipRecap();
    case MediaSegmentType::credits: return texts.skipCredits();
    case MediaSegmentType::preview: return texts.skipPreview();
    }
    // Reached only by a value outside the four types; the empty label makes skip() do nothing.
    return {};
}

CastTransportExtras::CastTransportExtras(QObject *parent) : QObject(parent) {}

void CastTransportExtras::setPlayback(PlaybackProvider *playback) {
    if (m_playback == playback)
        return;
    // The former provider must stop triggering reselect() before the pointer moves on. On the
    // first call the connection is still empty and this has no effect.
    disconnect(m_playbackConnection);
    m_playback = playback;
    if (playback)
        m_playbackConnection = connect(playback, &PlaybackProvider::changed, this, &CastTransportExtras::reselect);
    // Reads the new provider at once instead of waiting for its next change; with null the
    // selection falls back to its defaults.
    reselect();
}

void CastTransportExtras::setModals(AppModalHost *modals) {
    // No signal is needed, since no property depends on the host; it is read when the picker
    // opens.
    m_modals = modals;
}

void CastTransportExtras::setTexts(Texts *texts) {
    if (m_texts == texts)
        return;
    if (m_texts)
        disconnect(m_texts.data(), nullptr, this, nullptr);
    m_texts = texts;
    // The labels are looked up on every read, so a language change only has to be passed on as
    // changed().
    if (texts)
        connect(texts, &Texts::currentChanged, this, &CastTransportExtras::changed);
    emit changed();
}

void CastTransportExtras::setLive(bool live) {
    if (m_live == live)
        return;
    m_live = live;
    emit changed();
}

void CastTransportExtras::setEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

CastTransportExtras::Selection CastTransportExtras::select() const {
    Selection s;
    if (!m_playback || m_playback->isDisposed())
        return s;
    // Stored as an int so that -1 can stand for no segment; skipLabel() casts it back.
    if (const std::optional<MediaSegment> segment = m_playback->casting().activeSkipSegment())
        s.skipType = int(segment->type);
    s.rate = m_playback->controls().playbackRate();
    s.hasPrevious = m_playback->session().previousEpisode.has_value();
    s.hasNext = m_playback->session().nextEpisode.has_value();
    return s;
}

void CastTransportExtras::reselect() {
    const Selection next = select();
    if (next == m_selection)
        return;
    m_selection = next;
    emit changed();
}

AppLocalizations CastTransportExtras::texts() const {
    // English serves until a Texts object is set, and again if that object is destroyed.
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

QString CastTransportExtras::rateLabel() const {
    return formatPlaybackRateLabel(m_selection.rate);
}

QString CastTransportExtras::previousLabel() const {
    return texts().previousEpisode();
}

QString CastTransportExtras::nextLabel() const {
    return texts().nextEpisode();
}

QString CastTransportExtras::speedTip() const {
    return texts().playbackSpeed();
}

QString CastTransportExtras::skipLabel() const {
    if (!shown() || m_selection.skipType < 0)
        return {};
    return skipSegmentLabel(texts(), MediaSegmentType(m_selection.skipType));
}

void CastTransportExtras::skip() {
    // The empty label covers both a live item and no active segment, so neither needs its own test
    // here.
    if (m_enabled && !skipLabel().isEmpty() && m_playback && !m_playback->isDisposed())
        detach(m_playback->casting().skipActiveSegment(), kCastExtrasTag);
}

void CastTransportExtras::pickSpeed() {
    // The enabled and live checks sit here; pickSpeedTask() itself tests only the provider and the
    // modal host.
    if (m_enabled && shown())
        detach(pickSpeedTask(), kCastExtrasTag);
}

QCoro::Task<> CastTransportExtras::pickSpeedTask() {
    if (!m_playback || m_playback->isDisposed() || !m_modals)
        co_return;
    auto picking = showCastSpeedPicker(*m_modals, *m_playback, texts());
    co_await picking;
}

void CastTransportExtras::previous() {
    // canPrevious() covers the enabled flag and the neighbour but not live items, hence the extra
    // shown().
    if (canPrevious() && shown() && m_playback && !m_playback->isDisposed())
        detach(m_playback->progress().playPreviousEpisode(), kCastExtrasTag);
}

void CastTransportExtras::next() {
    if (canNext() && shown() && m_playback && !m_playback->isDisposed())
        detach(m_playback->progress().playNextEpisode(), kCastExtrasTag);
}

} // namespace kivo
