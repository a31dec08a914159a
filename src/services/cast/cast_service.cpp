#include "services/cast/cast_service.h"

namespace kivo {

void CastService::notifyListeners() {
    if (!m_disposed)
        emit changed();
}

void CastService::dispose() {
    m_disposed = true;
}

} // namespace kivo
