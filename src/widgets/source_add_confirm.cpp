/*
 * Wraps an asynchronous operation in a confirmation dialog and turns the way it ended into an
 * optional action. showSourceAddConfirmDialog() builds the model, shows the QML dialog, installs a
 * closer bound to that modal's id and then waits. The model's ways of ending meet in close(),
 * whose closer sends the action through the host as an int; the waiting coroutine range-checks and
 * decodes it. m_running blocks a second start and leaving midway, and m_closed lets the dialog end
 * once.
 */
#include "widgets/source_add_confirm.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"
#include "widgets/pin_entry_model.h"

#include <QPointer>
#include <QUrl>
#include <memory>

namespace kivo {

// The two labels are read once, but the texts are copied whole because errorText() needs them
// later, when the caller's reference may be gone.
SourceAddConfirmModel::SourceAddConfirmModel(SourceAddConfirmConfig config, const AppLocalizations &texts,
                                             QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_backLabel(texts.back()),
      m_editLabel(texts.editEllipsis()), m_texts(std::make_shared<AppLocalizations>(texts)) {}

QString SourceAddConfirmModel::errorText() const {
    if (!m_error)
        return {};
    return m_config.allowEdit ? m_texts->couldNotAddSource(*m_error) : *m_error;
}

void SourceAddConfirmModel::confirm() {
    if (m_running || m_closed)
        return;
    detach(confirmTask(), QStringLiteral("source confirm"));
}

QCoro::Task<> SourceAddConfirmModel::confirmTask() {
    if (m_running || m_closed)
        co_return;
    m_running = true;
    m_error.reset();
    emit changed();
    // The model can be destroyed during the await. This pointer lives in the coroutine frame, so
    // it can be tested afterwards without touching a member.
    QPointer<SourceAddConfirmModel> self(this);
    std::optional<QString> failure;
    try {
        if (m_config.operation) {
            // The copy keeps the callable and its captures alive in this frame while the task
            // runs, even if the model and its config go away.
            auto op = m_config.operation;
            auto running = op();
            co_await running;
        }
    } catch (...) {
        failure = PinInput::failureText(std::current_exception());
    }
    if (!self || self->m_closed)
        co_return;
    if (!failure) {
        self->close(SourceAddConfirmAction::completed);
        co_return;
    }
    self->m_running = false;
    self->m_error = *failure;
    emit self->changed();
}

void SourceAddConfirmModel::back() {
    if (!m_running)
        close(SourceAddConfirmAction::cancel);
}

void SourceAddConfirmModel::edit() {
    if (!m_running && m_config.allowEdit)
        close(SourceAddConfirmAction::edit);
}

void SourceAddConfirmModel::backAction() {
    if (!m_running)
        close(std::nullopt);
}

void SourceAddConfirmModel::close(std::optional<SourceAddConfirmAction> action) {
    if (m_closed)
        return;
    // Set before the closer runs, so a call that comes back here from inside it does nothing.
    m_closed = true;
    if (m_closer)
        m_closer(action);
}

QCoro::Task<std::optional<SourceAddConfirmAction>> showSourceAddConfirmDialog(AppModalHost &modals,
                                                                              const AppLocalizations &texts,
                                                                              SourceAddConfirmConfig config) {
    auto model = makeModalModel<SourceAddConfirmModel>(std::move(config), texts);
    QPointer<AppModalHost> host(&modals);
    AppModalOptions options;
    options.useRootNavigator = true;
    options.isDismissible = false;
    auto shown = modals.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/SourceAddConfirmDialog.qml")),
                             model.get(), options);
    // Read before the await, since a modal opened later would be the top one.
    const int modalId = modals.topModalId();
    model->setCloser([host, modalId](std::optional<SourceAddConfirmAction> action) {
        if (host)
            host->close(modalId, action ? QVariant(int(*action)) : QVariant());
    });
    const std::optional<QVariant> result = co_await shown;
    if (!result || !result->isValid())
        co_return std::nullopt;
    const int value = result->toInt();
    if (value < 0 || value >= int(kSourceAddConfirmActionNames.size()))
        co_return std::nullopt;
    co_return kSourceAddConfirmActionNames.at(std::size_t(value));
}

} // namespace kivo
