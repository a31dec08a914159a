#pragma once

#include "sync_worker/sync_protocol.h"

#include <QString>

namespace kivo {

// Guides go through the sync worker unless KIVO_SYNC_INPROCESS is "1".
bool shouldLoadEpgViaSyncEngine();
// The worker's reason for a guide reload's reason text: idle, soft, deep or
// rebuild when the text names one (in that order), else manual.
SyncReason syncReasonForEpgTrigger(const QString &reason);

} // namespace kivo
