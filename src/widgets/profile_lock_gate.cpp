/*
 * Lets the user pick a profile and enter its PIN, then unlocks the active profile in place or
 * switches to another. The changed signal is the hub: provider, language and selection changes all
 * emit it, and refresh() answers by rebuilding the rows, which the list model compares with its
 * old ones. Taps and submits start coroutines that first check for a running attempt. Those
 * coroutines keep guarded pointers across each wait on a verification or switch, since the model
 * or its collaborators may be destroyed meanwhile.
 */
#include "widgets/profile_lock_gate.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/profiles_provider.h"
#include "widgets/assign_field.h"
#include "widgets/profile_avatar_item.h"
#include "widgets/shell_actions.h"

namespace kivo {

// ---- rows ----------------------------------------------------------------------

void ProfileGateRows::setRows(QList<Row> rows) {
    // Ids are compared position by position, so a reordering from a, b to b, a also resets the
    // model. With the same ids in the same places, views keep their items and only changed rows
    // are announced.
    bool sameProfiles = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameProfiles && i < rows.size(); ++i)
        sameProfiles = rows[i].profileId == m_rows[i].profileId;
    if (!sameProfiles) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        m_rows[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int ProfileGateRows::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, which is itself a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProfileGateRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case ProfileIdRole:
        return row.profileId;
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case LetterRole:
        return row.letter;
    case ActiveRole:
        return row.active;
    case LockedRole:
        return row.locked;
    case SubtitleRole:
        return row.subtitle;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileGateRows::roleNames() const {
    return {{ProfileIdRole, "profileId"}, {NameRole, "name"},     {LetterRole, "letter"},
            {ActiveRole, "active"},       {LockedRole, "locked"}, {SubtitleRole, "subtitle"},
            {SelectedRole, "selected"}};
}

// ---- gate ----------------------------------------------------------------------

ProfileGateModel::ProfileGateModel(QObject *parent) : PinFormState(parent) {
    // Connected before outside listeners can connect, so with direct connections the rows are
    // already rebuilt when those listeners react to the same signal.
    connect(this, &PinFormState::changed, this, [this] { refresh(); });
}

ProfileGateModel::~ProfileGateModel() = default;

QObject *ProfileGateModel::profilesObject() const {
    return m_profiles.data();
}
QObject *ProfileGateModel::textsObject() const {
    return m_texts.data();
}
QObject *ProfileGateModel::actionsObject() const {
    return m_actions.data();
}

void ProfileGateModel::setProfiles(QObject *profiles) {
    if (!rebindTo(m_profiles, profiles, this))
        return;
    // Relaying into changed, rather than calling refresh(), updates the rows and also notifies the
    // title, message and PIN field properties.
    if (m_profiles)
        connect(m_profiles, &ProfileProvider::changed, this, &PinFormState::changed);
    emit wiringChanged();
    emit changed();
}

void ProfileGateModel::setTexts(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &PinFormState::changed);
    emit wiringChanged();
    emit changed();
}

void ProfileGateModel::setActions(QObject *actions) {
    if (!rebindTo(m_actions, actions, this))
        return;
    // No text or row depends on the actions, so changed is not emitted; they are looked up when a
    // switch is due.
    emit wiringChanged();
}

QString ProfileGateModel::activeId() const {
    if (!m_profiles || !m_profiles->activeProfile())
        return QString::fromLatin1(Profile::kDefaultId);
    return m_profiles->activeProfile()->id;
}

QString ProfileGateModel::targetId() const {
    if (!m_profiles)
        return {};
    // A remembered choice counts only while the provider still knows that profile. With two
    // profiles and no valid choice the result is empty, so no PIN field shows until a row is
    // tapped.
    if (!m_selectedId.isEmpty() && m_profiles->profileById(m_selectedId))
        return m_selectedId;
    if (m_profiles->profileCount() < 2 && m_profiles->activeProfile())
        return m_profiles->activeProfile()->id;
    return {};
}

QString ProfileGateModel::title() const {
    const AppLocalizations t = textTableOf(m_texts);
    if (m_profiles && m_profiles->profileCount() >= 2)
        return t.chooseProfile();
    if (!m_profiles || !m_profiles->activeProfile())
        return {};
    return t.profilePinUnlockTitle(m_profiles->activeProfile()->name);
}

QString ProfileGateModel::message() const {
    const AppLocalizations t = textTableOf(m_texts);
    return m_profiles && m_profiles->profileCount() >= 2 ? t.chooseProfileBlurb()
                                                         : t.profilePinUnlockMessage();
}

bool ProfileGateModel::showsProfiles() const {
    return m_profiles && m_profiles->hasMultipleProfiles();
}

bool ProfileGateModel::showsPinField() const {
    const QString target = targetId();
    // A non-empty target implies a provider, since targetId() returns an empty id without one, so
    // the pointer needs no test here.
    return !target.isEmpty() && m_profiles->isProfileLocked(target);
}

QString ProfileGateModel::pinLabel() const {
    return textTableOf(m_texts).parentalPinLabel();
}

QString ProfileGateModel::unlockLabel() const {
    return textTableOf(m_texts).unlock();
}

void ProfileGateModel::refresh() {
    QList<ProfileGateRows::Row> rows;
    if (m_profiles && m_profiles->hasMultipleProfiles()) {
        const AppLocalizations t = textTableOf(m_texts);
        const QString active = activeId();
        const QString target = targetId();
        for (const Profile &p : m_profiles->profiles()) {
            ProfileGateRows::Row row;
            row.profileId = p.id;
            row.name = p.name;
            row.letter = profileLetter(p.name);
            // Active marks the profile in use and selected the one the PIN is for; they differ
            // once another locked profile is tapped.
            row.active = p.id == active;
            row.locked = m_profiles->isProfileLocked(p.id);
            row.subtitle = row.locked ? t.tapToUnlock() : t.tapToSwitch();
            row.selected = p.id == target;
            rows.append(row);
        }
    }
    // Without multiple profiles the list is still empty here, which clears rows left from before.
    m_rows.setRows(std::move(rows));
}

void ProfileGateModel::select(const QString &profileId) {
    if (busy())
        return;
    detach(selectTask(profileId), QStringLiteral("profile gate"));
}

QCoro::Task<> ProfileGateModel::selectTask(QString profileId) {
    // Tested again although select() did so, because this coroutine is public and can be started
    // directly.
    if (busy() || !m_profiles)
        co_return;
    const std::optional<Profile> profile = m_profiles->profileById(profileId);
    if (!profile)
        co_return;
    const bool isActive = profileId == activeId();
    if (m_profiles->isProfileLocked(profileId)) {
        // A second tap on the active, locked profile submits the PIN typed so far. For another
        // locked profile, a repeated tap falls through and clears the field again.
        if (isActive && m_selectedId == profileId) {
            auto submitting = submitTask();
            co_await submitting;
            co_return;
        }
        m_selectedId = profileId;
        // Digits typed for one profile must not be tried against the next one chosen.
        setPin(QString());
        setError(QString());
        // The target and the selected row derive from m_selectedId, which has no signal of its
        // own.
        emit changed();
        co_return;
    }
    // An unlocked active profile needs no switch; marking it unlocked is enough.
    if (isActive) {
        m_profiles->markProfileUnlocked();
        co_return;
    }
    QPointer<ProfileGateModel> self(this);
    QPointer<ShellActions> actions = m_actions;
    try {
        // Thrown inside the try so that a missing shell object is reported in the same way as a
        // switch that fails.
        if (!actions)
            throw UserFacingError(noProfileSwitchText());
        auto switching = actions->switchProfile(*profile, true);
        co_await switching;
    } catch (...) {
        // This path never called begin(), so it sets only the error text instead of going through
        // fail().
        if (self)
            self->setError(PinInput::failureText(std::current_exception()));
    }
}

void ProfileGateModel::submit() {
    if (busy())
        return;
    detach(submitTask(), QStringLiteral("profile gate"));
}

QCoro::Task<> ProfileGateModel::submitTask() {
    if (busy() || !m_profiles)
        co_return;
    const QString target = targetId();
    const std::optional<Profile> profile = m_profiles->profileById(target);
    if (!profile)
        co_return;
    // Whatever is needed after the wait is taken into locals first: the pointers, the error text
    // and whether the target is active. The decision therefore rests on the state at submit time,
    // even if the active profile changes during verification.
    QPointer<ProfileGateModel> self(this);
    QPointer<ProfileProvider> profiles = m_profiles;
    QPointer<ShellActions> actions = m_actions;
    const QString incorrect = textTableOf(m_texts).parentalPinIncorrect();
    const bool isActive = target == activeId();
    begin();
    try {
        auto verifying = profiles->verifyLockPin(target, pin());
        const bool ok = co_await verifying;
        // After the wait no member may be touched before this test, as the model may have been
        // destroyed.
        if (!self)
            co_return;
        if (!ok) {
            fail(incorrect);
            co_return;
        }
        // The accepted PIN is cleared before the unlock or the switch, so it does not stay in the
        // form while a switch runs.
        setPin(QString());
        if (isActive) {
            if (profiles)
                profiles->markProfileUnlocked();
            co_return;
        }
        if (!actions)
            throw UserFacingError(noProfileSwitchText());
        // Busy stays on: the veil goes once the switch is done.
        auto switching = actions->switchProfile(*profile, true);
        co_await switching;
    } catch (...) {
        // Exceptions from the verification and from the switch both arrive here, possibly after
        // the model is gone.
        if (self)
            self->fail(PinInput::failureText(std::current_exception()));
    }
}

} // namespace kivo
