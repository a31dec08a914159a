#pragma once

#include "services/library/epg_sync_switch.h"
#include "sync_worker/sync_protocol.h"

#include <QString>

namespace kivo {

// The worker's reason for a guide reload's reason text: idle, soft, deep or
// rebuild when the text names one (in that order), else manual.
SyncReason syncReasonForEpgTrigger(const QString &reason);

} // namespace kivo
