/*
 * Opens the two pairing pages and supplies the dialogs that the client page awaits. The manual
 * entry collects a request, and once its page has gone that request is handed to the client page,
 * which runs with a set of services built from the app. Two of those services are callbacks that
 * show a closable modal and turn its QVariant result into a typed answer. The app, the modal host
 * and the texts are held through QPointer, because any of them may be destroyed while a coroutine
 * is suspended.
 */
#include "screens/pairing/device_pair_screens.h"

#include "app/kivo_app.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "screens/model_page.h"
#include "screens/onboarding/sync_restore_screen.h"
#include "screens/pairing/device_pair_client_model.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/pin_entry_model.h"

#include <QUrl>
#include <QVariantMap>

namespace kivo {

// A question with a confirm and a cancel button.
class PairHostQuestionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)

public:
    PairHostQuestionModel(QString title, QString message, QString confirmLabel, QString cancelLabel)
        : m_title(std::move(title)), m_message(std::move(message)), m_confirm(std::move(confirmLabel)),
          m_cancel(std::move(cancelLabel)) {}
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString confirmLabel() const { return m_confirm; }
    QString cancelLabel() const { return m_cancel; }
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    // A yes closes with true and a no with an invalid QVariant, which askHost reads as false.
    // Without a closer the call does nothing.
    Q_INVOKABLE void answer(bool yes) {
        if (m_closer)
            m_closer(yes ? QVariant(true) : QVariant());
    }

private:
    QString m_title, m_message, m_confirm, m_cancel;
    std::function<void(const QVariant &)> m_closer;
};

namespace {

QUrl pairDialogUrl(const char *file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/pairing/") + QLatin1String(file));
}

// The parameters are taken by value so that the coroutine frame owns them across the await;
// references could dangle by then. Without a modal host nobody can be asked, which counts as a
// refusal.
QCoro::Task<bool> askHost(QPointer<AppModalHost> modals, QPointer<Texts> texts, QString address) {
    if (!modals)
        co_return false;
    const AppLocalizations t = textTableOf(texts.data());
    auto model = makeModalModel<PairHostQuestionModel>(t.devicePairConfirmHostTitle(),
                                                       t.devicePairConfirmHostBody(address), t.connect(),
                                                       t.cancel());
    AppModalOptions options;
    options.useRootNavigator = true;
    auto shown = showClosable(*modals, pairDialogUrl("PairHostQuestionDialog.qml"), model.get(), options);
    // A dismissed dialog yields no result and is treated like a no.
    const std::optional<QVariant> result = co_await shown;
    co_return result && result->toBool();
}

QCoro::Task<std::optional<PairTransferConfirm>> askTransfer(QPointer<AppModalHost> modals, QPointer<Texts> texts,
                                                            PairTransferRequest request) {
    if (!modals)
        co_return std::nullopt;
    auto model = makeModalModel<PairTransferConfirmModel>(std::move(request), texts.data());
    AppModalOptions options;
    options.useRootNavigator = true;
    options.isScrollControlled = true;
    auto shown = showClosable(*modals, pairDialogUrl("PairTransferConfirmDialog.qml"), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    // A dismissal stays distinct from an answer: returning default choices here would let the
    // transfer go ahead as a merge.
    if (!result)
        co_return std::nullopt;
    const QVariantMap map = result->toMap();
    PairTransferConfirm answer;
    // Any mode text other than "replace", including a missing entry, falls back to merge. Missing
    // flags likewise read as false.
    answer.mode = map.value(QStringLiteral("mode")).toString() == QLatin1String("replace")
                      ? SourcesImportMode::replace
                      : SourcesImportMode::merge;
    answer.includeSync = map.value(QStringLiteral("includeSync")).toBool();
    answer.addAsNewProfile = map.value(QStringLiteral("addAsNewProfile")).toBool();
    co_return answer;
}

} // namespace

QCoro::Task<> openDevicePairClient(QPointer<KivoApp> app, KivoPairRequest request) {
    if (!app)
        co_return;
    DevicePairServices services;
    services.library = app->library();
    services.profiles = app->profiles();
    services.texts = app->texts();
    QPointer<AppModalHost> modals = app->modals();
    QPointer<Texts> texts = app->texts();
    services.confirmHost = [modals, texts](QString address) { return askHost(modals, texts, std::move(address)); };
    services.confirmTransfer = [modals, texts](PairTransferRequest r) {
        return askTransfer(modals, texts, std::move(r));
    };
    // The app is checked when the callback runs, not when it is made, since it may have gone while
    // the page was open.
    services.openSyncSetup = [app]() -> QCoro::Task<bool> {
        if (!app)
            co_return false;
        co_return co_await showSyncRestoreScreen(app, false);
    };
    auto *model = new DevicePairClientModel(std::move(request), std::move(services));
    auto page = showModelPage(app->router(), DevicePairScreens::kClientRoute, model);
    co_await page;
}

QCoro::Task<> openDevicePairManual(QPointer<KivoApp> app) {
    if (!app)
        co_return;
    auto *model = new DevicePairManualModel(app->texts());
    // Shared between the connection and this coroutine, so the request can still be read after the
    // page and its model have gone.
    auto chosen = std::make_shared<std::optional<KivoPairRequest>>();
    // The slot just stores the request; the client page opens after the await below, when the
    // manual page has left.
    QObject::connect(model, &DevicePairManualModel::connectRequested, model,
                     [chosen](const KivoPairRequest &request) { *chosen = request; });
    QPointer<AppScaffoldMessenger> messenger = app->messenger();
    QObject::connect(model, &DevicePairManualModel::incomplete, model, [messenger](const QString &text) {
        if (messenger)
            messenger->showText(text);
    });
    auto page = showModelPage(app->router(), DevicePairScreens::kManualRoute, model);
    co_await page;
    // The app may have gone during the await. An empty holder means the page was left without a
    // complete entry.
    if (!app || !*chosen)
        co_return;
    auto client = openDevicePairClient(app, **chosen);
    co_await client;
}

} // namespace kivo

#include "device_pair_screens.moc"
