#include "services/notifications/epg_reminder_service.h"

namespace kivo {

EpgReminderService &EpgReminderService::instance() {
    static EpgReminderService service;
    return service;
}

} // namespace kivo
