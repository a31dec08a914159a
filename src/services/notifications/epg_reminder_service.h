#pragma once

namespace kivo {

// The process-wide guide reminder service: the one place that shows the
// notifications of guide reminders. Libraries keep a reference to it.
class EpgReminderService {
public:
    static EpgReminderService &instance();

    EpgReminderService(const EpgReminderService &) = delete;
    EpgReminderService &operator=(const EpgReminderService &) = delete;

private:
    EpgReminderService() = default;
};

} // namespace kivo
