#pragma once

#include "widgets/app_modal.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A modal's view model is released after the event that closed it: the
// close may come from inside one of its own calls.
struct DeleteLater {
    void operator()(QObject *object) const {
        if (object)
            object->deleteLater();
    }
};
template <typename Model> using ModalModel = std::unique_ptr<Model, DeleteLater>;

template <typename Model, typename... Args> ModalModel<Model> makeModalModel(Args &&...args) {
    return ModalModel<Model>(new Model(std::forward<Args>(args)...));
}

// Shows `content` with a view model that closes its own modal through a
// closer (`setCloser`); what it closed with, or nothing.
template <typename Model>
QCoro::Task<std::optional<QVariant>> showClosable(AppModalHost &modals, QUrl content, Model *model,
                                                  AppModalOptions options = {}) {
    QPointer<AppModalHost> host(&modals);
    auto shown = modals.show(content, model, options);
    const int modalId = modals.topModalId();
    model->setCloser([host, modalId](const QVariant &result) {
        if (host)
            host->close(modalId, result);
    });
    std::optional<QVariant> result = co_await shown;
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result;
}

} // namespace kivo
