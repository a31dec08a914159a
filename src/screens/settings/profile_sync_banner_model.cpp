/*
 * Derives the strip's visibility, label and position on demand from the profile provider, router
 * and texts, caching none of them. Their signals are funnelled into the one changed signal that
 * the properties share; route changes take a detour through routeChanged, which merges them.
 */
#include "screens/settings/profile_sync_banner_model.h"

#include "app/kivo_router.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/profiles_provider.h"
#include "screens/player/mini_player_bar.h"
#include "screens/settings/sync_phase_labels.h"

#include <QRegularExpression>
#include <QTimer>

namespace kivo {

ProfileSyncBannerModel::ProfileSyncBannerModel(QObject *parent) : QObject(parent) {}

void ProfileSyncBannerModel::setProfiles(ProfileProvider *profiles) {
    if (profiles == m_profiles)
        return;
    // The old provider must be cut off first, or its signals would go on refreshing the strip.
    if (m_profiles)
        disconnect(m_profiles, nullptr, this, nullptr);
    m_profiles = profiles;
    if (m_profiles)
        connect(m_profiles, &ProfileProvider::changed, this, &ProfileSyncBannerModel::changed);
    emit changed();
}

void ProfileSyncBannerModel::setRouter(KivoRouter *router) {
    if (router == m_router)
        return;
    if (m_router)
        disconnect(m_router, nullptr, this, nullptr);
    m_router = router;
    if (m_router)
        connect(m_router, &KivoRouter::locationChanged, this, &ProfileSyncBannerModel::routeChanged);
    emit changed();
}

void ProfileSyncBannerModel::setTexts(Texts *texts) {
    if (texts == m_texts)
        return;
    if (m_texts)
        disconnect(m_texts, nullptr, this, nullptr);
    m_texts = texts;
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &ProfileSyncBannerModel::changed);
    emit changed();
}

void ProfileSyncBannerModel::routeChanged() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Three route changes in one turn of the event loop start one timer and emit changed once. The
    // flag is cleared before the signal, so a route change caused by a listener schedules a new
    // update.
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        emit changed();
    });
}

bool ProfileSyncBannerModel::shown() const {
    return m_profiles && m_profiles->syncStatus() == ProfileSyncStatus::running &&
           m_profiles->syncSettings().showActivityStatusBar;
}

QString ProfileSyncBannerModel::label() const {
    if (!m_texts || !m_profiles)
        return {};
    return syncPhaseLabel(m_texts->table(), m_profiles->syncPhase());
}

bool ProfileSyncBannerModel::onTabPage() const {
    if (!m_router)
        return false;
    QString path = m_router->location();
    // Query and fragment are cut off before the match: "/library?tab=2" has its "?" at index 8 and
    // becomes "/library".
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    return MiniPlayerRules::isShellTabPath(path);
}

// A QML binding that calls this must also read a property such as onTabPage to be evaluated again
// on changed.
double ProfileSyncBannerModel::leftInset(bool useRail, double railWidth) const {
    return useRail && onTabPage() ? railWidth : 0;
}

} // namespace kivo
