/*
 * Keeps a modal on screen while a lookup runs and returns what the modal was closed with. A latch
 * holds the lookup back until the view reports its first frame or the host is destroyed. The
 * lookup's result then travels through the modal's close value.
 */
#include "resolving_dialog.h"

#include "compat/signal_latch.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QPointer>
#include <exception>

namespace kivo {

void ResolvingDialogModel::markPainted() {
    // Repeated reports are ignored, so firstFrame is emitted once per model.
    if (m_painted)
        return;
    m_painted = true;
    emit firstFrame();
}

QCoro::Task<std::optional<MediaItem>> showResolvingDialog(AppModalHost &modals, QString label,
                                                          ResolvingLookup lookup) {
    auto model = makeModalModel<ResolvingDialogModel>(std::move(label));
    QPointer<AppModalHost> host(&modals);
    AppModalOptions options;
    options.useRootNavigator = true;
    options.isDismissible = false;
    options.enableDrag = false;
    // Opened before the dialog shows, so that neither its first frame nor the
    // host going away is missed.
    auto ready = std::make_shared<SignalLatch>();
    QObject::connect(model.get(), &ResolvingDialogModel::firstFrame, ready.get(),
                     [raw = ready.get()] { raw->open(); });
    QObject::connect(&modals, &QObject::destroyed, ready.get(), [raw = ready.get()] { raw->open(); });
    auto shown = modals.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/ResolvingDialog.qml")),
                             model.get(), options);
    // Read before the first wait, while this modal is still the top one; another may open above it
    // later.
    const int modalId = modals.topModalId();
    co_await ready->wait();

    std::optional<MediaItem> found;
    std::exception_ptr failure;
    if (host && lookup) {
        try {
            auto looking = lookup();
            found = co_await looking;
        } catch (...) {
            // Kept for later so that a failed lookup still closes the modal; it is rethrown once
            // the modal has finished.
            failure = std::current_exception();
        }
    }
    if (host)
        host->close(modalId, found ? QVariant::fromValue(*found) : QVariant());
    const std::optional<QVariant> result = co_await shown;
    if (failure)
        std::rethrow_exception(failure);
    if (!result || !result->canConvert<MediaItem>())
        co_return std::nullopt;
    co_return result->value<MediaItem>();
}

} // namespace kivo
