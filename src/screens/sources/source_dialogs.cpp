/*
 * Shows the modal dialogs for renaming a source and for confirming its removal, and turns the
 * answer into a typed result. Each function fills a Config and awaits the shared run helper; the
 * button pressed in the dialog passes a QVariant to the model's closer, and the type of that value
 * tells a confirmation from a cancel.
 */
#include "screens/sources/source_dialogs.h"

#include "l10n/app_localizations.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"


namespace kivo {

namespace {

QCoro::Task<std::optional<QVariant>> run(AppModalHost &modals, SourceDialogModel::Config config) {
    // This local keeps the model in the coroutine frame until the answer arrives, since
    // showClosable is given only a raw pointer.
    auto model = makeModalModel<SourceDialogModel>(std::move(config));
    auto shown = showClosable(modals, SourceDialogs::contentUrl(), model.get());
    co_return co_await shown;
}

} // namespace

SourceDialogModel::SourceDialogModel(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)) {}

void SourceDialogModel::setText(const QString &value) {
    if (m_config.text == value)
        return;
    m_config.text = value;
    emit textChanged();
}

void SourceDialogModel::confirm() {
    close(m_config.hasField ? QVariant(m_config.text) : QVariant(true));
}

void SourceDialogModel::cancel() {
    close(QVariant());
}

void SourceDialogModel::close(const QVariant &result) {
    // Calls a copy of the closer, so the function object survives even if the call replaces
    // m_closer or destroys this model. With no closer set, nothing happens.
    if (const auto closer = m_closer)
        closer(result);
}

QUrl SourceDialogs::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/sources/SourceDialog.qml"));
}

QCoro::Task<std::optional<QString>>
showRenameSourceDialog(AppModalHost &modals, const AppLocalizations &texts, QString currentName) {
    SourceDialogModel::Config config;
    config.title = texts.renameSource();
    config.hasField = true;
    config.fieldLabel = texts.name();
    config.text = std::move(currentName);
    config.cancelLabel = texts.cancel();
    config.confirmLabel = texts.save();
    auto dialog = run(modals, std::move(config));
    const std::optional<QVariant> result = co_await dialog;
    // Cancel's invalid QVariant fails the type test and gives nothing, while confirming an emptied
    // field still gives an empty string.
    if (!result || result->metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<bool> confirmSourceRemoval(AppModalHost &modals, const AppLocalizations &texts, QString name) {
    SourceDialogModel::Config config;
    config.title = texts.removeSourceTitle(name);
    config.message = texts.removeSourceBody();
    config.cancelLabel = texts.cancel();
    config.confirmLabel = texts.remove();
    config.destructive = true;
    auto dialog = run(modals, std::move(config));
    const std::optional<QVariant> result = co_await dialog;
    // The type is tested first because toBool alone would also turn a string such as "x" into
    // true.
    co_return result && result->metaType() == QMetaType::fromType<bool>() && result->toBool();
}

} // namespace kivo
