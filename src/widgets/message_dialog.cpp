/*
 * Shows a one-button message as a root-navigator modal and waits for it to close: the button's
 * closer ends it with true, while a close without a result gives false.
 */
#include "widgets/message_dialog.h"

#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QPointer>
#include <QUrl>
#include <memory>

namespace kivo {

QCoro::Task<bool> showMessageDialog(AppModalHost &modals, QString title, QString message,
                                    QString buttonLabel) {
    auto model =
        makeModalModel<MessageDialogModel>(std::move(title), std::move(message), std::move(buttonLabel));
    QPointer<AppModalHost> host(&modals);
    AppModalOptions options;
    options.useRootNavigator = true;
    auto shown =
        modals.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/MessageDialog.qml")), model.get(), options);
    // Read before the wait, while the new modal is on top, so the button closes this one even if
    // others open over it.
    const int modalId = modals.topModalId();
    model->setCloser([host, modalId] {
        if (host)
            host->close(modalId, true);
    });
    const std::optional<QVariant> result = co_await shown;
    co_return result && result->toBool();
}

} // namespace kivo
