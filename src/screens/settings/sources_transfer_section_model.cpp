/*
 * Runs the export and import of a library's sources as coroutines that step through dialogs, file
 * pickers and library calls. runExport and runImport get their answers from choose (an option's
 * index) and prompt (a confirmation or passphrase), where an empty result ends the run quietly.
 * The section can be destroyed while a run is suspended, so after each wait a weak pointer to
 * m_alive is tested before members are touched again. m_busy goes up only once the questions are
 * answered, and each later exit with the section still alive must lower it.
 */
#include "screens/settings/sources_transfer_section_model.h"
#include "platform/tv_platform.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "models/iptv_source.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_choice_sheet.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"
#include "services/storage/storage_io.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

namespace kivo {

namespace {

const QString kTransferTag = QStringLiteral("source");
const QString kExtension = QStringLiteral("json");

} // namespace

TransferPromptModel::TransferPromptModel(Texts texts, int fields, std::function<void(const QString &)> toast,
                                         QObject *parent)
    : QObject(parent), m_texts(std::move(texts)), m_fields(fields), m_toast(std::move(toast)) {}

QUrl TransferPromptModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/TransferPromptDialog.qml"));
}

// Checks depend on the number of fields: none closes with true, one needs a non-blank entry, two
// must also match. Only the blank test trims; the entry is passed on as typed, so " a " keeps its
// spaces. On false the dialog stays open for another try.
bool TransferPromptModel::accept(const QString &first, const QString &second) {
    if (m_fields == 0) {
        if (m_closer)
            m_closer(true);
        return true;
    }
    if (first.trimmed().isEmpty())
        return false;
    if (m_fields == 2 && first != second) {
        if (m_toast)
            m_toast(m_texts.mismatch);
        return false;
    }
    if (m_closer)
        m_closer(first);
    return true;
}

void TransferPromptModel::cancel() {
    // An invalid QVariant stands for "no answer", distinct from the true or the text that accept()
    // sends.
    if (m_closer)
        m_closer(QVariant());
}

SourcesTransferSectionModel::SourcesTransferSectionModel(QObject *parent)
    : SourcesTransferSectionModel(profileSyncServices(), parent) {}

SourcesTransferSectionModel::SourcesTransferSectionModel(ProfileSyncServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    if (m_services.library)
        connect(m_services.library, &LibraryProvider::changed, this,
                &SourcesTransferSectionModel::onLibraryChanged);
    // The export subtitle is worded by the texts, so a language change is forwarded straight to
    // the changed signal.
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &SourcesTransferSectionModel::changed);
    // Taken once at the start, so that a first library signal with an unchanged count is not
    // reported.
    m_lastCount = sourceCount();
}

SourcesTransferSectionModel::~SourcesTransferSectionModel() {
    *m_alive = false;
}

void SourcesTransferSectionModel::onLibraryChanged() {
    // Rebuilt only when the number of sources changes.
    const int count = sourceCount();
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    emit changed();
}

// A missing or disposed library, or one whose list is not there yet, counts as 0, which also turns
// exportEnabled off.
int SourcesTransferSectionModel::sourceCount() const {
    if (!m_services.library || m_services.library->isDisposed())
        return 0;
    const auto &list = m_services.library->sources().list();
    return list ? int(list->size()) : 0;
}

QString SourcesTransferSectionModel::exportSubtitle() const {
    return m_services.texts ? m_services.texts->table().iptvSourcesCount(sourceCount()) : QString();
}

// The early return keeps changed from firing when nothing differs; busy and exportEnabled both
// rely on that signal.
void SourcesTransferSectionModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void SourcesTransferSectionModel::toast(const QString &text) {
    if (m_services.messenger)
        m_services.messenger->showText(text);
}

void SourcesTransferSectionModel::exportSources() {
    detach(runExport(), kTransferTag);
}

void SourcesTransferSectionModel::importSources() {
    detach(runImport(), kTransferTag);
}

bool SourcesTransferSectionModel::manualPairAvailable() const {
    return bool(m_services.openPairManual) && !TvPlatform::isTvShell();
}

void SourcesTransferSectionModel::connectWithPin() {
    // Tested again because QML may call this regardless of the property, and calling an unset
    // std::function throws.
    if (manualPairAvailable())
        detach(m_services.openPairManual(), kTransferTag);
}

// Shows the options in a sheet and returns the index of the chosen one, or nothing when the sheet
// is dismissed, the host is missing or the section is gone. The parameters are taken by value
// because the coroutine still reads options after its wait.
QCoro::Task<std::optional<int>> SourcesTransferSectionModel::choose(QString title, QString body,
                                                                    QList<QPair<QString, QString>> options) {
    if (!m_services.modals)
        co_return std::nullopt;
    std::vector<SettingsChoiceSheet::Row> rows;
    // A non-empty body takes row 0 of the sheet and pushes the options down by one. With a body
    // and three options, a result of 2 means option 1.
    const int offset = body.isEmpty() ? 0 : 1;
    if (offset)
        rows.push_back({body, {}, false, true});
    for (const auto &[optionTitle, subtitle] : options)
        rows.push_back({optionTitle, subtitle, false, false});
    // The sheet is passed on as a raw pointer, so this local has to keep it alive until the wait
    // below is over.
    auto sheet = makeModalModel<SettingsChoiceSheet>(std::move(title), std::move(rows));
    std::weak_ptr<bool> alive = m_alive;
    auto shown = showClosable(*m_services.modals, SettingsChoiceSheet::contentUrl(), sheet.get());
    const std::optional<QVariant> result = co_await shown;
    if (alive.expired() || !result)
        co_return std::nullopt;
    bool ok = false;
    const int index = result->toInt(&ok) - offset;
    // Rejects a result that is no number, the body row (0 - 1 = -1) and anything past the last
    // option, so callers can index with the value directly.
    if (!ok || index < 0 || index >= options.size())
        co_return std::nullopt;
    co_return index;
}

// Shows a TransferPromptModel and returns its answer as text. A passphrase comes back as typed,
// while the true of a confirmation becomes the string "true".
QCoro::Task<std::optional<QString>> SourcesTransferSectionModel::prompt(TransferPromptModel::Texts texts,
                                                                        int fields) {
    if (!m_services.modals)
        co_return std::nullopt;
    // The callback holds the messenger itself instead of this, so a mismatch message needs no live
    // section.
    QPointer<AppScaffoldMessenger> messenger = m_services.messenger;
    auto model =
        makeModalModel<TransferPromptModel>(std::move(texts), fields, [messenger](const QString &text) {
            if (messenger)
                messenger->showText(text);
        });
    std::weak_ptr<bool> alive = m_alive;
    AppModalOptions options;
    options.isScrollControlled = true;
    auto shown = showClosable(*m_services.modals, TransferPromptModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    if (alive.expired() || !result)
        co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<> SourcesTransferSectionModel::runExport() {
    QPointer<LibraryProvider> library = m_services.library;
    // Repeats the conditions of exportEnabled, since the method can be called without going
    // through the button.
    if (!library || !m_services.texts || m_busy || sourceCount() == 0)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    // The table is fetched once and kept for the whole run, so later messages do not depend on the
    // texts object still being there.
    const AppLocalizations t = m_services.texts->table();
    auto choosing = choose(
        t.exportSourcesSecretsTitle(), t.exportSourcesSecretsBody(),
        {{t.exportSecretsOmit(), {}}, {t.exportSecretsEncrypt(), {}}, {t.exportSecretsPlaintext(), {}}});
    const std::optional<int> choice = co_await choosing;
    if (alive.expired() || !choice)
        co_return;
    // Must stay in the order of the options above: index 0 omits, 1 encrypts, 2 is plain text.
    // choose() returns only 0 to 2 here, so the lookup stays in range.
    static constexpr SourcesSecretsMode kModes[] = {
        SourcesSecretsMode::omitted, SourcesSecretsMode::encrypted, SourcesSecretsMode::plaintext};
    const SourcesSecretsMode mode = kModes[*choice];
    std::optional<QString> passphrase;
    if (mode == SourcesSecretsMode::plaintext) {
        auto confirming = prompt({t.exportSecretsPlaintextConfirmTitle(),
                                  t.exportSecretsPlaintextConfirmBody(),
                                  {},
                                  {},
                                  t.cancel(),
                                  t.continueAction(),
                                  {}},
                                 0);
        const std::optional<QString> confirmed = co_await confirming;
        // Only the "true" sent by accept() goes on; any other answer stops before secrets are
        // written in plain text.
        if (alive.expired() || !confirmed || *confirmed != QLatin1String("true"))
            co_return;
    } else if (mode == SourcesSecretsMode::encrypted) {
        auto asking =
            prompt({t.exportPassphraseTitle(), t.exportPassphraseBody(), t.exportPassphraseHint(),
                    t.exportPassphraseConfirmHint(), t.cancel(), t.save(), t.passphrasesDoNotMatch()},
                   2);
        passphrase = co_await asking;
        if (alive.expired() || !passphrase)
            co_return;
    }
    if (!m_services.pickSaveFile)
        co_return;
    setBusy(true);
    bool exported = false;
    try {
        // The document is built and encoded before the save dialog opens, so the file holds the
        // sources as they were then. The passphrase is empty unless the mode is encrypted.
        auto building = library->sources().buildSourcesExport(std::nullopt, passphrase, mode);
        const SourcesExportDocument document = co_await building;
        const QByteArray bytes = document.encode().toUtf8();
        if (alive.expired())
            co_return;
        auto picking =
            m_services.pickSaveFile(t.exportSources(), SourcesExportDocument::kFileName, {kExtension});
        const std::optional<QString> path = co_await picking;
        if (alive.expired())
            co_return;
        // A cancelled dialog is no failure: exported stays false, busy is lowered and no message
        // appears.
        if (path && !path->isEmpty()) {
            // Secrets may be inside: written whole, for the owner only.
            const QString error = storage::writeFileAtomic(*path, bytes, true);
            // The write reports failure as a returned text. Throwing it leads to the same handler
            // as a failed build, which logs, lowers busy and shows the message.
            if (!error.isEmpty())
                throw UserFacingError(error);
            exported = true;
        }
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        KivoLog::w(kTransferTag, QStringLiteral("sources export failed"), errorText(e));
        setBusy(false);
        toast(t.sourcesExportFailed());
        co_return;
    }
    setBusy(false);
    if (exported)
        toast(t.sourcesExported());
}

QCoro::Task<> SourcesTransferSectionModel::runImport() {
    QPointer<LibraryProvider> library = m_services.library;
    if (!library || !m_services.texts || m_busy || !m_services.pickOpenFile)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = m_services.texts->table();
    auto picking = m_services.pickOpenFile(t.importSources(), {kExtension});
    const std::optional<QString> path = co_await picking;
    if (alive.expired() || !path || path->isEmpty())
        co_return;
    QFile file(*path);
    QString text;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        const QByteArray bytes = file.readAll();
        // The stateless flag makes a sequence cut off at the end of the file an error instead of
        // leaving it pending for more input.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens in this assignment, so hasError() can only be asked afterwards.
        text = utf8(bytes);
        readable = !utf8.hasError();
    }
    if (!readable || text.trimmed().isEmpty()) {
        toast(t.sourcesImportFailed());
        co_return;
    }
    const std::optional<SourcesExportDocument> document = SourcesExportDocument::tryDecode(text);
    // The file is readable text but not a sources document, hence a different message from the one
    // above.
    if (!document) {
        toast(t.sourcesImportInvalid());
        co_return;
    }
    auto choosing = choose(t.importSourcesTitle(), {},
                           {{t.importSourcesMerge(), t.importSourcesMergeBody()},
                            {t.importSourcesReplace(), t.importSourcesReplaceBody()}});
    const std::optional<int> choice = co_await choosing;
    if (alive.expired() || !choice)
        co_return;
    // With no body row the indexes map directly: 0 merges, 1 replaces.
    const SourcesImportMode mode = *choice == 0 ? SourcesImportMode::merge : SourcesImportMode::replace;
    std::optional<QString> passphrase;
    // Only an encrypted document needs a passphrase. One field is enough, so the second label and
    // the mismatch text stay empty.
    if (document->secretsMode == SourcesSecretsMode::encrypted) {
        auto asking = prompt({t.importPassphraseTitle(),
                              t.importPassphraseBody(),
                              t.exportPassphraseHint(),
                              {},
                              t.cancel(),
                              t.save(),
                              {}},
                             1);
        passphrase = co_await asking;
        if (alive.expired() || !passphrase)
            co_return;
    }
    // The dialogs may have outlasted the library, so it is checked again before use.
    if (!library || library->isDisposed())
        co_return;
    setBusy(true);
    // The count is of the file's sources that were added or updated.
    const auto &list = library->sources().list();
    // Copied and compared before the import runs, because afterwards the library's list would
    // already contain the file's sources.
    const QList<IptvSource> existing =
        list ? QList<IptvSource>(list->begin(), list->end()) : QList<IptvSource>();
    const SourcesImportPreview preview = previewSourcesImport(existing, document->sources, mode);
    try {
        auto importing = library->sources().importSourcesDocument(*document, passphrase, mode);
        co_await importing;
    } catch (const SourcesExportPassphraseException &) {
        if (alive.expired())
            co_return;
        setBusy(false);
        toast(t.wrongPassphrase());
        co_return;
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        KivoLog::w(kTransferTag, QStringLiteral("sources import failed"), errorText(e));
        setBusy(false);
        toast(t.sourcesImportFailed());
        co_return;
    }
    if (alive.expired())
        co_return;
    setBusy(false);
    // The number comes from the preview, not from the import: 3 added and 2 updated are reported
    // as 5.
    toast(t.sourcesImported(preview.added + preview.updated));
}

} // namespace kivo
