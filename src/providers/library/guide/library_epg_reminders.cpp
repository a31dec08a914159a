// Programme reminders: the profile's list, stored and handed to the reminder
// service, which shows a notification at each programme's start.
#include "providers/library/guide/library_guide.h"

#include "providers/library/library_helpers.h"
#include "providers/library_provider.h"

#include "models/epg_program.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/diagnostics/kivo_log.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

const QString kLibraryEpgRemindersTag = QStringLiteral("epg");

// Keeps the first `cap` reminders; the notifications of the rest are cancelled.
void capReminders(EpgReminderService &service, std::vector<EpgReminder> &list, std::size_t cap) {
    // A list of exactly `cap` entries passes through untouched, and so does an empty one.
    if (list.size() <= cap)
        return;
    // The tail is what goes, so callers must put the entries worth keeping first. With a cap of 50
    // and 52 entries, indexes 50 and 51 are cancelled. This has to run before the resize, which
    // destroys the entries that cancel needs.
    for (std::size_t i = cap; i < list.size(); ++i)
        service.cancel(list[i]);
    list.resize(cap);
}

// Both parameters are taken by value, so the coroutine frame owns them while the save is
// suspended. A std::exception from the store is logged and goes no further, so callers carry on
// with the list they already hold in memory.
QCoro::Task<> saveReminders(LibraryStore store, std::vector<EpgReminder> list) {
    try {
        QCoro::Task<> saving = store.saveEpgReminders(std::move(list));
        co_await saving;
    } catch (const std::exception &e) {
        KivoLog::w(kLibraryEpgRemindersTag, QStringLiteral("reminders not saved"), errorText(e));
    }
}

} // namespace

QCoro::Task<bool> LibraryGuide::scheduleProgramReminder(MediaItem channel, EpgProgram programme) {
    if (programme.start.msSinceEpoch() <= m_library.clock().nowMs())
        co_return false;
    // The provider can be destroyed while this coroutine is suspended, so this pointer is tested
    // after each co_await before any member is touched again.
    QPointer<LibraryProvider> self(&m_library);
    EpgReminderService &service = m_library.reminders();
    service.ensureInitialized();
    QCoro::Task<bool> asking = service.requestPermissions();
    const bool granted = co_await asking;
    if (gone(self) || !granted)
        co_return false;

    const EpgReminder reminder = EpgReminder::fromProgram(channel.title, channel.id, programme);
    // Read again because the permission request may have taken a while; reminders whose start
    // passed in the meantime are dropped below.
    const std::int64_t now = m_library.clock().nowMs();
    // The new reminder goes in front, so the cap cannot drop it: with 50 others still ahead the
    // list reaches 51, and the last one is cancelled. Skipping an equal id makes a repeated
    // request replace its entry instead of doubling it.
    std::vector<EpgReminder> list{reminder};
    for (const EpgReminder &r : m_state.epgReminders)
        if (r.id != reminder.id && r.start.msSinceEpoch() > now)
            list.push_back(r);
    capReminders(service, list, std::size_t(kEpgReminderCap));
    m_state.epgReminders = list;
    service.schedule(reminder);
    QCoro::Task<> saving = saveReminders(m_library.store(), std::move(list));
    co_await saving;
    // Still true, because the reminder was already handed to the service; only the notifying below
    // needs the provider.
    if (gone(self))
        co_return true;
    m_library.noteSyncableChange();
    m_library.notifyListeners();
    co_return true;
}

QCoro::Task<> LibraryGuide::cancelProgramReminder(MediaItem channel, EpgProgram programme) {
    QPointer<LibraryProvider> self(&m_library);
    // Matching goes by this key alone. When no entry has it, the list stays as it was but is still
    // saved and announced.
    const QString key = EpgProgram::reminderKey(channel.id, programme);
    std::vector<EpgReminder> kept;
    for (const EpgReminder &r : m_state.epgReminders) {
        if (r.id == key)
            m_library.reminders().cancel(r);
        else
            kept.push_back(r);
    }
    m_state.epgReminders = kept;
    QCoro::Task<> saving = saveReminders(m_library.store(), std::move(kept));
    co_await saving;
    if (gone(self))
        co_return;
    m_library.noteSyncableChange();
    m_library.notifyListeners();
}

bool LibraryGuide::isProgramReminded(const MediaItem &channel, const EpgProgram &programme) const {
    const QString key = EpgProgram::reminderKey(channel.id, programme);
    for (const EpgReminder &r : m_state.epgReminders)
        if (r.id == key)
            return true;
    return false;
}

QCoro::Task<> LibraryGuide::hydrateEpgReminders() {
    QPointer<LibraryProvider> self(&m_library);
    try {
        QCoro::Task<std::vector<EpgReminder>> loading = m_library.store().loadEpgReminders();
        const std::vector<EpgReminder> stored = co_await loading;
        if (gone(self))
            co_return;
        EpgReminderService &service = m_library.reminders();
        const std::int64_t now = m_library.clock().nowMs();
        std::vector<EpgReminder> ahead;
        // Stored order is kept, so the cap cuts from the end; a start equal to now counts as
        // passed.
        for (const EpgReminder &r : stored)
            if (r.start.msSinceEpoch() > now)
                ahead.push_back(r);
        capReminders(service, ahead, std::size_t(kEpgReminderCap));
        m_state.epgReminders = ahead;
        // Writes the pruned list back, so passed and surplus entries are not loaded again next
        // time.
        QCoro::Task<> saving = m_library.store().saveEpgReminders(ahead);
        co_await saving;
        if (gone(self))
            co_return;
        service.ensureInitialized();
        service.rescheduleAll(ahead);
        m_library.notifyListeners();
    } catch (const std::exception &e) {
        if (self)
            KivoLog::w(kLibraryEpgRemindersTag, QStringLiteral("reminders not restored"), errorText(e));
    }
}

} // namespace kivo
