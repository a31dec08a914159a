// Programme reminders: the profile's list, stored and handed to the reminder
// service, which shows a notification at each programme's start.
#include "providers/library_provider.h"

#include "models/epg_program.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/diagnostics/kivo_log.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

// Keeps three things in step for the profile: the reminder list in memory, its stored copy and the
// notifications held by the reminder service. Scheduling and cancelling build a new list, put it
// in the shared state and then wait for the save, while hydration runs from the store to the state
// to the service. Entries are matched by id, so reminding the same programme twice replaces the
// entry. The provider's coroutines hold a QPointer and check it together with m_disposed after a
// wait, because the provider can end while they are suspended.
const QString kLibraryEpgRemindersTag = QStringLiteral("epg");

// Keeps the first `cap` reminders; the notifications of the rest are cancelled.
void capReminders(EpgReminderService &service, std::vector<EpgReminder> &list, std::size_t cap) {
    if (list.size() <= cap)
        return;
    // The tail is cancelled before resize destroys it, since cancel needs the reminder itself.
    // With a cap of 3 and five entries, indexes 3 and 4 are cancelled.
    for (std::size_t i = cap; i < list.size(); ++i)
        service.cancel(list[i]);
    list.resize(cap);
}

// Takes the store and the list by value, so the coroutine owns both for as long as the write
// takes. A failed write is logged and not passed on, so callers carry on with the list in memory.
QCoro::Task<> saveReminders(LibraryStore store, std::vector<EpgReminder> list) {
    try {
        QCoro::Task<> saving = store.saveEpgReminders(std::move(list));
        co_await saving;
    } catch (const std::exception &e) {
        KivoLog::w(kLibraryEpgRemindersTag, QStringLiteral("reminders not saved"), errorText(e));
    }
}

} // namespace

QCoro::Task<bool> LibraryProvider::scheduleProgramReminder(MediaItem channel, EpgProgram programme) {
    // A programme that starts exactly now counts as started and gets no reminder.
    if (programme.start.msSinceEpoch() <= m_clock->nowMs())
        co_return false;
    QPointer<LibraryProvider> self(this);
    EpgReminderService &service = *m_reminders;
    service.ensureInitialized();
    QCoro::Task<bool> asking = service.requestPermissions();
    const bool granted = co_await asking;
    if (!self || m_disposed || !granted)
        co_return false;

    const EpgReminder reminder = EpgReminder::fromProgram(channel.title, channel.id, programme);
    // The time is read again because the permission prompt may have stayed open for a while.
    const std::int64_t now = m_clock->nowMs();
    // The new reminder goes first, so the cap cuts older entries before it. The loop leaves out an
    // earlier entry with the same id and those whose start has passed.
    std::vector<EpgReminder> list{reminder};
    for (const EpgReminder &r : m_state->epgReminders)
        if (r.id != reminder.id && r.start.msSinceEpoch() > now)
            list.push_back(r);
    capReminders(service, list, std::size_t(kEpgReminderCap));
    m_state->epgReminders = list;
    service.schedule(reminder);
    QCoro::Task<> saving = saveReminders(*m_store, std::move(list));
    co_await saving;
    // The answer stays true here because the reminder was already scheduled; just the listeners
    // are skipped.
    if (!self || m_disposed)
        co_return true;
    noteSyncableChange();
    notifyListeners();
    co_return true;
}

QCoro::Task<> LibraryProvider::cancelProgramReminder(MediaItem channel, EpgProgram programme) {
    QPointer<LibraryProvider> self(this);
    const QString key = EpgProgram::reminderKey(channel.id, programme);
    std::vector<EpgReminder> kept;
    for (const EpgReminder &r : m_state->epgReminders) {
        if (r.id == key)
            m_reminders->cancel(r);
        else
            kept.push_back(r);
    }
    m_state->epgReminders = kept;
    QCoro::Task<> saving = saveReminders(*m_store, std::move(kept));
    co_await saving;
    if (!self || m_disposed)
        co_return;
    noteSyncableChange();
    notifyListeners();
}

bool LibraryProvider::isProgramReminded(const MediaItem &channel, const EpgProgram &programme) const {
    const QString key = EpgProgram::reminderKey(channel.id, programme);
    for (const EpgReminder &r : m_state->epgReminders)
        if (r.id == key)
            return true;
    return false;
}

QCoro::Task<> LibraryProvider::hydrateEpgReminders() {
    QPointer<LibraryProvider> self(this);
    try {
        QCoro::Task<std::vector<EpgReminder>> loading = m_store->loadEpgReminders();
        const std::vector<EpgReminder> stored = co_await loading;
        if (!self || m_disposed)
            co_return;
        EpgReminderService &service = *m_reminders;
        const std::int64_t now = m_clock->nowMs();
        std::vector<EpgReminder> ahead;
        for (const EpgReminder &r : stored)
            if (r.start.msSinceEpoch() > now)
                ahead.push_back(r);
        // Started programmes are filtered out before the cap, so they take up no places in it.
        capReminders(service, ahead, std::size_t(kEpgReminderCap));
        m_state->epgReminders = ahead;
        QCoro::Task<> saving = m_store->saveEpgReminders(ahead);
        co_await saving;
        if (!self || m_disposed)
            co_return;
        service.ensureInitialized();
        service.rescheduleAll(ahead);
        notifyListeners();
    } catch (const std::exception &e) {
        if (self)
            KivoLog::w(kLibraryEpgRemindersTag, QStringLiteral("reminders not restored"), errorText(e));
    }
}

} // namespace kivo
