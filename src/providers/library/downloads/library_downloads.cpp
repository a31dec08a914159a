// The download manager of a library and its settings.
#include "providers/library/downloads/library_downloads.h"

#include "compat/persist_after_frame.h"
#include "providers/library_provider.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"

#include <QPointer>

namespace kivo {

LibraryDownloads::LibraryDownloads(LibraryProvider &library)
    : m_library(library), m_manager(std::make_unique<DownloadManager>()) {}

LibraryDownloads::~LibraryDownloads() = default;

void LibraryDownloads::applyDownloadWifiOnly() {
    m_manager->setWifiOnly(m_library.tvLayout() && m_state.settings.wifiOnly);
}

QCoro::Task<> LibraryDownloads::saveDownloadSettings(DownloadSettings settings) {
    QPointer<LibraryProvider> self(&m_library);
    m_state.settings = settings;
    applyDownloadWifiOnly();
    m_library.notifyListenersAfterIdle();
    LibraryStore store = m_library.store();
    // The store write runs after the next frame.
    co_await persistAfterFrame([]() -> QCoro::Task<> { co_return; }, &m_library.clock());
    co_await store.saveDownloadSettings(settings);
    if (self && !self->isDisposed())
        self->downloads().manager().onNetworkChanged();
    if (self && !self->isDisposed())
        self->noteSyncableChange();
}

} // namespace kivo
