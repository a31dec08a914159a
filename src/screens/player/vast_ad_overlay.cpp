/*
 * Answers QML's questions about the current video ad and passes its clicks on to the playback
 * session. No ad data is stored: the getters read the session afresh, and a change of the session
 * or of the language only emits the signal that makes QML read them again. Nearly everything goes
 * through active(), which yields empty values while no ad is current. The actions repeat the same
 * checks and then start the session's operation detached, without waiting for its end.
 */
#include "screens/player/vast_ad_overlay.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/playback/playback_ad_state.h"
#include "providers/playback_provider.h"
#include "widgets/assign_field.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

const QString kAdOverlayTag = QStringLiteral("vast");

// Falls back to the English table while no texts object is set, so labels can be asked for before
// wiring is complete.
AppLocalizations tableOf(const QPointer<Texts> &texts) {
    return texts ? texts->table() : appLocalizationsForLanguageCode(u"en");
}

} // namespace

VastAdOverlayModel::VastAdOverlayModel(QObject *parent) : QObject(parent) {}

// Compares case-insensitively after trimming. Horizontally "Left" and "25" give true and "50"
// gives false; text that is no number, such as "25%", falls through to the default at the end.
bool VastAdOverlayModel::iconNearSide(const QString &position, bool horizontal) {
    const QString p = position.trimmed().toLower();
    if (p == (horizontal ? u"left" : u"top"))
        return true;
    if (p == (horizontal ? u"right" : u"bottom"))
        return false;
    bool number = false;
    const double value = p.toDouble(&number);
    if (number && std::isfinite(value))
        return value < 50;
    // Right horizontally, top vertically.
    return !horizontal;
}

// A missing side becomes 40, while 8 is raised to 16 and 200 is cut to 80.
int VastAdOverlayModel::iconSide(std::optional<int> side) {
    return std::clamp(side.value_or(40), 16, 80);
}

int VastAdOverlayModel::companionWidthFor(std::optional<int> width) {
    return std::clamp(width.value_or(300), 80, 400);
}

int VastAdOverlayModel::companionHeightFor(std::optional<int> height) {
    return std::clamp(height.value_or(60), 32, 120);
}

QObject *VastAdOverlayModel::playbackObject() const {
    return m_playback.data();
}

// Both signals go out even when the new object is null, so QML drops the values read from the old
// session.
void VastAdOverlayModel::setPlaybackObject(QObject *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &VastAdOverlayModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *VastAdOverlayModel::textsObject() const {
    return m_texts.data();
}

void VastAdOverlayModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &VastAdOverlayModel::changed);
    emit wiringChanged();
    emit changed();
}

// The order of the tests matters: the pointer and the disposed state are checked before the ad
// state is touched. Getters that call this first may then use m_playback directly.
bool VastAdOverlayModel::active() const {
    return m_playback && !m_playback->isDisposed() && m_playback->ads().adIsCurrent();
}

std::optional<qint64> VastAdOverlayModel::remainingSeconds() const {
    if (!active())
        return std::nullopt;
    const std::optional<std::chrono::milliseconds> left = m_playback->ads().adRemaining();
    if (!left)
        return std::nullopt;
    // The cast cuts towards zero: 4900 ms shows as 4 and the last 900 ms as 0.
    return std::chrono::duration_cast<std::chrono::seconds>(*left).count();
}

QString VastAdOverlayModel::badgeText() const {
    if (!active())
        return {};
    const QString ad = tableOf(m_texts).advertisement();
    const std::optional<qint64> left = remainingSeconds();
    if (!left)
        return ad;
    return ad + QStringLiteral(" \u00b7 ") + QString::number(*left) + u's';
}

QString VastAdOverlayModel::skipLabel() const {
    if (!active())
        return {};
    const AppLocalizations t = tableOf(m_texts);
    // Once skipping is allowed the countdown no longer matters, so this is asked first. With no
    // remaining time known, the plain advertisement word stands in for the countdown.
    if (canSkip())
        return t.skipAd();
    const std::optional<qint64> left = remainingSeconds();
    return left ? t.skipAdInSeconds(*left) : t.advertisement();
}

bool VastAdOverlayModel::canSkip() const {
    return active() && m_playback->ads().canSkipAd();
}

bool VastAdOverlayModel::hasClickThrough() const {
    if (!active())
        return false;
    const VastLinearAd *ad = m_playback->ads().currentAd();
    return ad->clickThrough && !ad->clickThrough->isEmpty();
}

QString VastAdOverlayModel::learnMoreLabel() const {
    return tableOf(m_texts).learnMore();
}

QVariantList VastAdOverlayModel::icons() const {
    QVariantList out;
    if (!active())
        return out;
    const VastLinearAd *ad = m_playback->ads().currentAd();
    const std::chrono::milliseconds at = m_playback->position();
    for (int i = 0; i < ad->icons.size(); ++i) {
        const VastIcon &icon = ad->icons[i];
        if (!vastIconShownAt(icon, at))
            continue;
        // The index is the place in the ad's full icon list, not among the shown ones. If icon 0
        // is outside its window and icon 1 is shown, the entry carries 1, which is what openIcon
        // expects back.
        out.append(QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("imageUrl"), icon.imageUrl},
            {QStringLiteral("width"), iconSide(icon.width)},
            {QStringLiteral("height"), iconSide(icon.height)},
            {QStringLiteral("left"), iconNearSide(icon.xPosition, true)},
            {QStringLiteral("top"), iconNearSide(icon.yPosition, false)},
        });
    }
    return out;
}

bool VastAdOverlayModel::hasCompanion() const {
    return active() && m_playback->ads().adCompanion();
}

QString VastAdOverlayModel::companionImageUrl() const {
    const VastCompanion *c = hasCompanion() ? m_playback->ads().adCompanion() : nullptr;
    return c ? c->imageUrl.value_or(QString()) : QString();
}

// Returns 0 without a companion; with one, a missing width becomes 300 and others are held within
// 80 to 400.
int VastAdOverlayModel::companionWidth() const {
    const VastCompanion *c = hasCompanion() ? m_playback->ads().adCompanion() : nullptr;
    return c ? companionWidthFor(c->width) : 0;
}

int VastAdOverlayModel::companionHeight() const {
    const VastCompanion *c = hasCompanion() ? m_playback->ads().adCompanion() : nullptr;
    return c ? companionHeightFor(c->height) : 0;
}

void VastAdOverlayModel::skip() {
    // Checked again at the click, because the ad may have ended since QML last read canSkip.
    if (canSkip())
        detach(m_playback->ads().skipAd(), kAdOverlayTag);
}

void VastAdOverlayModel::learnMore() {
    if (hasClickThrough())
        detach(m_playback->ads().openAdClickThrough(), kAdOverlayTag);
}

void VastAdOverlayModel::openIcon(int index) {
    if (!active())
        return;
    const VastLinearAd *ad = m_playback->ads().currentAd();
    // The index may come from an icon list read before the ad changed, so it is tested against the
    // ad that is current now.
    if (index < 0 || index >= ad->icons.size())
        return;
    detach(m_playback->ads().openAdIcon(ad->icons[index]), kAdOverlayTag);
}

void VastAdOverlayModel::openCompanion() {
    if (const VastCompanion *c = hasCompanion() ? m_playback->ads().adCompanion() : nullptr)
        detach(m_playback->ads().openAdCompanion(*c), kAdOverlayTag);
}

} // namespace kivo
