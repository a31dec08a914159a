/*
 * Runs the PIN dialog in its unlock, prompt and editor forms. Each entry function fills a
 * PinEntryModel::Config, PinDialog::run shows the modal and waits for it, and the caller then
 * narrows the QVariant it gets back: textOf for a PIN, a bool check for an unlock. The texts
 * reference is used only before the first wait, while the caller's object is still there.
 */
#include "widgets/pin_dialogs.h"

#include "l10n/app_localizations.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QPointer>
#include <QUrl>
#include <memory>

namespace kivo {

QUrl PinDialog::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/PinDialog.qml"));
}

QCoro::Task<std::optional<QVariant>> PinDialog::run(AppModalHost &modals, const AppLocalizations &texts,
                                                    PinEntryModel::Config config, AppModalOptions options) {
    auto model = makeModalModel<PinEntryModel>(std::move(config), texts);
    QPointer<AppModalHost> host(&modals);
    auto shown = modals.show(contentUrl(), model.get(), options);
    const int modalId = modals.topModalId();
    // The closer can be called long after show, so it holds the host weakly and names its modal by
    // id.
    model->setCloser([host, modalId](const QVariant &result) {
        if (host)
            host->close(modalId, result);
    });
    const std::optional<QVariant> result = co_await shown;
    // Cancel closes with an invalid QVariant, while a close without any result gives an empty
    // optional. Both become nullopt here, so callers have one case to handle.
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result;
}

std::optional<QString> PinDialog::textOf(const std::optional<QVariant> &result) {
    // The exact type is compared because QVariant converts freely: a bool true would otherwise
    // come back as the text "true" and pass for a PIN.
    if (!result || result->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return result->toString();
}

QCoro::Task<bool> PinDialog::runUnlock(AppModalHost &modals, const AppLocalizations &texts, QString title,
                                       QString message, PinCheck verify) {
    PinEntryModel::Config config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.confirmLabel = texts.unlock();
    config.onVerify = std::move(verify);
    AppModalOptions options;
    options.useRootNavigator = true;
    // Cancel still works and makes the result false.
    options.isDismissible = false;
    auto dialog = run(modals, texts, std::move(config), options);
    const std::optional<QVariant> result = co_await dialog;
    // The type check matters here too: toBool on a string such as "1234" is true, so a text result
    // would otherwise count as an unlock.
    co_return result && result->metaType() == QMetaType::fromType<bool>() && result->toBool();
}

QCoro::Task<bool> showProfileUnlockDialog(AppModalHost &modals, const AppLocalizations &texts,
                                          QString profileName, PinCheck verify) {
    return PinDialog::runUnlock(modals, texts, texts.profilePinUnlockTitle(profileName),
                                texts.profilePinUnlockMessage(), std::move(verify));
}

QCoro::Task<std::optional<QString>> showProfilePinPromptDialog(AppModalHost &modals,
                                                               const AppLocalizations &texts, QString title,
                                                               QString message) {
    PinEntryModel::Config config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.confirmLabel = texts.unlock();
    // Prompt mode has no check callback, so the PIN comes back unverified and the caller has to
    // compare it.
    config.prompt = true;
    auto dialog = PinDialog::run(modals, texts, std::move(config), AppModalOptions{});
    const std::optional<QVariant> result = co_await dialog;
    co_return PinDialog::textOf(result);
}

QCoro::Task<std::optional<QString>> showProfilePinEditorDialog(AppModalHost &modals,
                                                               const AppLocalizations &texts, QString title,
                                                               QString message, PinCheck verifyCurrent) {
    PinEntryModel::Config config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.confirmLabel = texts.save();
    // When left empty, the editor asks only for the new PIN and its confirmation.
    config.verifyCurrent = std::move(verifyCurrent);
    config.editor = true;
    auto dialog = PinDialog::run(modals, texts, std::move(config), AppModalOptions{});
    const std::optional<QVariant> result = co_await dialog;
    co_return PinDialog::textOf(result);
}

} // namespace kivo
