/*
 * Answers from one environment variable; unset or "0" gives true.
 */
#include "services/library/epg_sync_switch.h"

#include <QByteArray>
#include <QtGlobal>

namespace kivo {

bool shouldLoadEpgViaSyncEngine() {
    return qgetenv("KIVO_SYNC_INPROCESS") != "1";
}

} // namespace kivo
