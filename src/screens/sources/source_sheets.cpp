/*
 * Opens the modal sheets for adding and editing a source and the chooser of the TV add action.
 * Each entry point first runs the parental check, then shows a modal on the context's host and
 * waits for its result. The context is passed by value and lives in the coroutine's frame, and its
 * app objects are weak pointers, so the host is tested again after waits before it is used.
 * sourceSheetContext fills such a context from the running app.
 */
#include "screens/sources/source_sheets.h"

#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "screens/sources/add_source_form_model.h"
#include "screens/sources/local_file_picker.h"
#include "screens/sources/source_form_library.h"
#include "screens/tv/tv_pairing_screen_model.h"
#include "services/parental/parental_lock_provider.h"
#include "services/platform/external_player.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/parental_unlock.h"
#include "widgets/pin_entry_model.h"

#include <QVariantMap>

namespace kivo {

namespace {

// Takes the context by reference, which holds because the callers keep it in their own frame and
// await this task before they move or drop it.
QCoro::Task<bool> parentalStep(const SourceSheetContext &context) {
    if (!context.modals || !context.parental)
        co_return false;
    auto check = ensureParentalUnlockedForSources(*context.modals, context.messenger.data(),
                                                  textTableOf(context.texts.data()), *context.parental);
    const bool unlocked = co_await check;
    // The host can be destroyed while the unlock dialog is open, so true also tells the caller
    // that it is still there.
    co_return unlocked &&context.modals;
}

QCoro::Task<bool> showSourceSheet(SourceSheetContext context, std::optional<IptvSource> editing,
                                  std::optional<KivoSourceAddRequest> prefill) {
    if (!context.modals)
        co_return false;
    AddSourceFormModel::Config config;
    config.library = context.library;
    config.files = context.files;
    config.editing = std::move(editing);
    config.prefill = std::move(prefill);
    config.tvShell = context.tvShell;
    config.openBrowser = context.openBrowser;
    // The host gets a bare pointer, so this local must own the model until the wait below has
    // ended.
    auto model = makeModalModel<AddSourceFormModel>(std::move(config), context.texts.data());
    AppModalOptions options;
    options.isScrollControlled = true;
    // Pressing outside and dragging do not close the form, which leaves closing to the closer set
    // below.
    options.isDismissible = false;
    options.enableDrag = false;
    QPointer<AppModalHost> host = context.modals;
    auto shown = host->show(SourceSheets::formUrl(), model.get(), options);
    // Read directly after show(), while the form is the topmost modal. Later another modal could
    // be on top, and the closer would close that one.
    const int modalId = host->topModalId();
    model->setCloser([host, modalId](bool saved) {
        if (host)
            host->close(modalId, saved);
    });
    // The saved flag given to the closer arrives here as the modal's result.
    const std::optional<QVariant> result = co_await shown;
    // A form closed without a result gives false. The type test keeps out other values, since
    // QVariant would also convert a text such as "true" to true.
    co_return result && result->metaType() == QMetaType::fromType<bool>() && result->toBool();
}

// The two choices of the TV add action.
class TvAddChooserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *texts READ texts CONSTANT)

public:
    explicit TvAddChooserModel(Texts *texts) : m_texts(texts) {}
    QObject *texts() const { return m_texts.data(); }

private:
    // Weak, so the property reads as null once the texts are gone.
    QPointer<Texts> m_texts;
};

} // namespace

SourceSheetContext sourceSheetContext(const KivoApp &app) {
    SourceSheetContext context;
    context.modals = app.modals();
    context.messenger = app.messenger();
    context.texts = app.texts();
    context.parental = app.parental();
    // Without a library the context's library stays null.
    if (app.library())
        context.library = std::make_shared<LibrarySourceFormLibrary>(*app.library());
    context.files = std::make_shared<DialogFilePicker>();
    context.tvShell = TvPlatform::isTvShell();
    QPointer<KivoRouter> router = app.router();
    // The coroutine reads router from the lambda object, so that object has to live until the call
    // is done. It sits in the context, which tvAddSourceAction keeps in its frame during the wait.
    context.openTvPairing = [router]() -> QCoro::Task<> {
        auto opening = TvPairingEntry::openPage(router);
        co_await opening;
    };
    // Without a browser openBrowser stays empty, and the form model receives it that way.
    if (ExternalBrowser *browser = app.externalBrowser()) {
        // The app outlives its sheets.
        context.openBrowser = [browser](const QString &address) { return browser->open(address); };
    }
    return context;
}

QUrl SourceSheets::formUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/sources/AddSourceForm.qml"));
}

QUrl SourceSheets::tvAddChooserUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/sources/TvAddSourceChooser.qml"));
}

QCoro::Task<bool> showAddSourceSheet(SourceSheetContext context,
                                     std::optional<KivoSourceAddRequest> prefill) {
    auto check = parentalStep(context);
    if (!co_await check)
        co_return false;
    // The context may be moved from here on, because the check that referred to it has finished.
    auto sheet = showSourceSheet(std::move(context), std::nullopt, std::move(prefill));
    co_return co_await sheet;
}

QCoro::Task<bool> showEditSourceSheet(SourceSheetContext context, IptvSource source) {
    auto check = parentalStep(context);
    if (!co_await check)
        co_return false;
    // Passing a source and no prefill is what turns the shared form into an edit form.
    auto sheet = showSourceSheet(std::move(context), std::move(source), std::nullopt);
    co_return co_await sheet;
}

QCoro::Task<> tvAddSourceAction(SourceSheetContext context) {
    auto check = parentalStep(context);
    if (!co_await check)
        co_return;
    if (!context.openTvPairing) {
        // Calls the form directly, as the parental check has just passed.
        auto sheet = showSourceSheet(context, std::nullopt, std::nullopt);
        co_await sheet;
        co_return;
    }
    auto model = makeModalModel<TvAddChooserModel>(context.texts.data());
    // The host needs no new test here: parentalStep gives true just when it is alive, and nothing
    // has been awaited since.
    auto chooser = context.modals->show(SourceSheets::tvAddChooserUrl(), model.get(), AppModalOptions{});
    const std::optional<QVariant> choice = co_await chooser;
    // No choice means the chooser was dismissed.
    if (!choice || !context.modals)
        co_return;
    // The words are the chooser's results; any other value ends the action without opening
    // anything.
    const QString picked = choice->toString();
    if (picked == QLatin1String("pair")) {
        auto pairing = context.openTvPairing();
        co_await pairing;
    } else if (picked == QLatin1String("manual")) {
        // Runs the parental check once more before the form, unlike the direct way above.
        auto sheet = showAddSourceSheet(context, std::nullopt);
        co_await sheet;
    }
}

} // namespace kivo

#include "source_sheets.moc"
