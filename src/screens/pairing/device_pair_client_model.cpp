/*
 * Moves source lists between this device and a paired host on the local network, and backs the
 * confirm dialog and the manual address form. Connecting vets the host, fetches its session and
 * ticks all sources on both sides; a pull or a push then previews the result, waits for the user's
 * answer and transfers while m_busy holds off other changes. The coroutines can outlive the
 * screen, so after each await they test a weak reference to m_alive before touching members again.
 * Results land in shared status, error and tick state, and update() follows each such change.
 */
#include "screens/pairing/device_pair_client_model.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "core/network_host.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_pairing_host.h"
#include "providers/library_provider.h"
#include "providers/profiles_provider.h"
#include "services/diagnostics/log_redactor.h"
#include "services/pairing/pairing_payload.h"
#include "services/storage/sources_export.h"
#include "widgets/pin_entry_model.h"

#include <QVariantMap>

namespace kivo {

namespace {

const QString kPairClientTag = QStringLiteral("pairing");

// Rethrows the stored exception to sort it by type, so the pointer must not be null; callers test
// it first. A UserFacingError supplies its own message, other standard exceptions their what()
// text, and anything else a fixed string.
QString pairFailureText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The host lists its sources by id, name and type only. Previews get by with the id and name, and
// the remaining fields keep their defaults.
IptvSource idOnlySource(const QString &id, const QString &name) {
    IptvSource s;
    s.id = id;
    s.name = name;
    return s;
}

// These two strings are shared by modeName() and the map that confirm() hands over, and
// chooseMode() reads "replace" back, so they must stay in step.
QString importModeName(SourcesImportMode mode) {
    return mode == SourcesImportMode::replace ? QStringLiteral("replace") : QStringLiteral("merge");
}

} // namespace

// Merge reports kept sources and never removals; replace does the reverse. On a push the upper
// bound in replaceUpTo wins over the exact removed count. For example, a replace push with added 2
// and replaceUpTo 5 yields two lines: 2 added, then up to 5 removed on the host.
QStringList pairPreviewLines(const AppLocalizations &t, const SourcesImportPreview &preview, bool push,
                             std::optional<int> replaceUpTo) {
    QStringList lines;
    if (preview.added > 0)
        lines << t.devicePairPreviewAdded(preview.added);
    if (preview.updated > 0)
        lines << t.devicePairPreviewUpdated(preview.updated);
    if (preview.mode == SourcesImportMode::merge && preview.kept > 0)
        lines << t.devicePairPreviewKept(preview.kept);
    if (preview.mode == SourcesImportMode::replace) {
        if (push && replaceUpTo && *replaceUpTo > 0)
            lines << t.devicePairPreviewRemovedHostUpTo(*replaceUpTo);
        else if (preview.removed > 0)
            lines << (push ? t.devicePairPreviewRemovedHost(preview.removed)
                           : t.devicePairPreviewRemovedLocal(preview.removed));
    }
    // The list is never empty: a preview in which all relevant counts are zero still gets one line
    // saying so.
    if (lines.isEmpty())
        lines << t.devicePairPreviewNoChanges();
    return lines;
}

// A type name that is not in the table is shown as it came, so a host that reports an unfamiliar
// type still gets a readable row.
QString pairSourceTypeLabel(const QString &typeName) {
    static const QHash<QString, QString> labels{
        {"m3u", "M3U"},           {"xtream", "Xtream"}, {"stalker", "Stalker"}, {"custom", "Catalog"},
        {"jellyfin", "Jellyfin"}, {"emby", "Emby"},     {"plex", "Plex"},       {"xmltv", "XMLTV"}};
    return labels.value(typeName, typeName);
}

// Uses the same keys as pairSourceTypeLabel(); a type added there needs an entry here too, or it
// falls back to the "link" icon.
QString pairSourceTypeIcon(const QString &typeName) {
    static const QHash<QString, QString> icons{
        {"m3u", "playlist_play"},        {"xtream", "cloud"},  {"stalker", "router"}, {"custom", "data_object"},
        {"jellyfin", "dashboard_customize"}, {"emby", "tv"}, {"plex", "grid_view"},   {"xmltv", "event_note"}};
    return icons.value(typeName, QStringLiteral("link"));
}

// ---- The confirm dialog.

PairTransferConfirmModel::PairTransferConfirmModel(PairTransferRequest request, Texts *texts, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_texts(texts) {
    // Both modes are set here whatever the caller filled in, because pairPreviewLines() picks its
    // lines by the mode inside the preview.
    m_request.merge.mode = SourcesImportMode::merge;
    m_request.replace.mode = SourcesImportMode::replace;
    m_answer.mode = SourcesImportMode::merge;
    m_answer.includeSync = false;
    // A push starts out adding a new profile on the host. A pull starts with false and stays
    // there, since setAddAsNewProfile() ignores pulls.
    m_answer.addAsNewProfile = m_request.push;
}

AppLocalizations PairTransferConfirmModel::table() const {
    return textTableOf(m_texts.data());
}

QObject *PairTransferConfirmModel::textsObject() const {
    return m_texts.data();
}

QString PairTransferConfirmModel::title() const {
    return m_request.push ? table().devicePairPushConfirmTitle() : table().devicePairPullConfirmTitle();
}

// The wording follows the sync tick, so it changes while the dialog is open. Sync is mentioned
// only when it was offered and is ticked.
QString PairTransferConfirmModel::body() const {
    const AppLocalizations t = table();
    const bool sync = m_request.syncOffered && m_answer.includeSync;
    if (m_request.push)
        return sync ? t.devicePairPushConfirmBodyWithSync(m_request.count)
                    : t.devicePairPushConfirmBody(m_request.count);
    return sync ? t.devicePairPullConfirmBodyWithSync(m_request.count) : t.devicePairPullConfirmBody(m_request.count);
}

QString PairTransferConfirmModel::modeName() const {
    return importModeName(m_answer.mode);
}

// No upper bound is passed here, because a merge removes nothing.
QStringList PairTransferConfirmModel::mergeLines() const {
    return pairPreviewLines(table(), m_request.merge, m_request.push);
}

QStringList PairTransferConfirmModel::replaceLines() const {
    return pairPreviewLines(table(), m_request.replace, m_request.push, m_request.replaceUpTo);
}

// Does not depend on the chosen mode, so the replace option can be marked before it is picked;
// warning() has text only once replace is selected.
bool PairTransferConfirmModel::replaceWarn() const {
    return m_request.replace.removed > 0 || (m_request.push && m_request.replaceUpTo.value_or(0) > 0);
}

QString PairTransferConfirmModel::warning() const {
    if (m_answer.mode != SourcesImportMode::replace)
        return {};
    const AppLocalizations t = table();
    // The exact count comes first. The bound is used only for a push to a host that gave a count
    // without a list.
    if (m_request.replace.removed > 0)
        return m_request.push ? t.devicePairPreviewReplaceWarningHost(m_request.replace.removed)
                              : t.devicePairPreviewReplaceWarningLocal(m_request.replace.removed);
    if (m_request.push && m_request.replaceUpTo.value_or(0) > 0)
        return t.devicePairPreviewRemovedHostUpTo(*m_request.replaceUpTo);
    return {};
}

// Ignored when sync was not offered, which keeps includeSync false in the answer. An unchanged
// value emits nothing.
void PairTransferConfirmModel::setIncludeSync(bool on) {
    if (!m_request.syncOffered || m_answer.includeSync == on)
        return;
    m_answer.includeSync = on;
    emit changed();
}

void PairTransferConfirmModel::setAddAsNewProfile(bool on) {
    if (!m_request.push || m_answer.addAsNewProfile == on)
        return;
    m_answer.addAsNewProfile = on;
    emit changed();
}

// Any name other than "replace" selects merge, the mode that removes nothing.
void PairTransferConfirmModel::chooseMode(const QString &name) {
    const SourcesImportMode mode =
        name == QLatin1String("replace") ? SourcesImportMode::replace : SourcesImportMode::merge;
    if (mode == m_answer.mode)
        return;
    m_answer.mode = mode;
    emit changed();
}

// The answer leaves as a map under these three keys, which the opener has to read back. Without a
// closer the call does nothing.
void PairTransferConfirmModel::confirm() {
    if (!m_closer)
        return;
    QVariantMap answer;
    answer[QStringLiteral("mode")] = importModeName(m_answer.mode);
    answer[QStringLiteral("includeSync")] = m_answer.includeSync;
    answer[QStringLiteral("addAsNewProfile")] = m_answer.addAsNewProfile;
    m_closer(answer);
}

// Hands over an invalid QVariant in place of the map, which is how the opener tells a cancel from
// an answer.
void PairTransferConfirmModel::cancel() {
    if (m_closer)
        m_closer(QVariant());
}

// ---- The client screen.

DevicePairClientModel::DevicePairClientModel(KivoPairRequest request, DevicePairServices services,
                                             QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_services(std::move(services)) {
    // The local rows, counts and enabled flags are computed from the library on each read, so its
    // changes are passed on as this model's own.
    if (m_services.library)
        connect(m_services.library, &LibraryProvider::changed, this, &DevicePairClientModel::changed);
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &DevicePairClientModel::changed);
}

// Once the members are destroyed, m_alive goes with them and the weak references held by suspended
// coroutines expire. They then return without using this object.
DevicePairClientModel::~DevicePairClientModel() {
    *m_alive = false;
    if (m_client)
        m_client->close();
}

AppLocalizations DevicePairClientModel::table() const {
    return textTableOf(m_services.texts.data());
}

QObject *DevicePairClientModel::textsObject() const {
    return m_services.texts.data();
}

bool DevicePairClientModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Returns a copy, so callers can hold it across an await. A missing or disposed library, or one
// without a list yet, gives an empty result instead of an error.
QList<IptvSource> DevicePairClientModel::localSources() const {
    QList<IptvSource> sources;
    if (!m_services.library || m_services.library->isDisposed())
        return sources;
    if (const auto &list = m_services.library->sources().list())
        sources = QList<IptvSource>(list->begin(), list->end());
    return sources;
}

bool DevicePairClientModel::localHasSources() const {
    return !localSources().isEmpty();
}

// A host may send its sources as a list or only as a number, and either one is enough. An unknown
// count is taken as zero.
bool DevicePairClientModel::hostHasSources() const {
    return !m_hostSources.isEmpty() || m_hostSourceCount.value_or(0) > 0;
}

bool DevicePairClientModel::syncConfigured() const {
    return m_services.profiles && m_services.profiles->syncSettings().isConfigured();
}

QString DevicePairClientModel::address() const {
    return m_request.host + QLatin1Char(':') + QString::number(m_request.port);
}

// Empty until a session has supplied a count; a known count of zero still gives a line.
QString DevicePairClientModel::hostCountLine() const {
    return m_hostSourceCount ? table().devicePairHostSources(*m_hostSourceCount) : QString();
}

QString DevicePairClientModel::localCountLine() const {
    return table().iptvSourcesCount(localSources().size());
}

QString DevicePairClientModel::direction() const {
    switch (m_direction) {
    case Direction::send:
        return QStringLiteral("send");
    case Direction::receive:
        return QStringLiteral("receive");
    default:
        return {};
    }
}

bool DevicePairClientModel::sendEnabled() const {
    return localHasSources() && !m_busy;
}

bool DevicePairClientModel::receiveEnabled() const {
    return hostHasSources() && !m_busy;
}

// Names the side that has nothing to transfer. With sources on both sides there is no hint, and
// with none on either side a separate text covers both.
QString DevicePairClientModel::chooserHint() const {
    const bool local = localHasSources();
    const bool host = hostHasSources();
    if (local && host)
        return {};
    if (local)
        return table().devicePairNoHostSources();
    if (host)
        return table().devicePairNoLocalSources();
    return table().devicePairDirectionNeither();
}

// The map keys are what the view reads, so renaming one breaks its rows. The type enum is turned
// into its name first, because the label and icon tables are keyed by name.
QVariantList DevicePairClientModel::localRows() const {
    QVariantList rows;
    for (const IptvSource &source : localSources()) {
        const QString type = kIptvSourceTypeNames.name(source.type);
        QVariantMap row;
        row[QStringLiteral("id")] = source.id;
        row[QStringLiteral("name")] = source.name;
        row[QStringLiteral("typeLabel")] = pairSourceTypeLabel(type);
        row[QStringLiteral("icon")] = pairSourceTypeIcon(type);
        row[QStringLiteral("selected")] = m_selectedLocal.contains(source.id);
        rows << row;
    }
    return rows;
}

// Has the same row shape as localRows(), but the host already sends the type as a name, so no
// conversion is needed.
QVariantList DevicePairClientModel::hostRows() const {
    QVariantList rows;
    for (const DevicePairSourceInfo &source : m_hostSources) {
        QVariantMap row;
        row[QStringLiteral("id")] = source.id;
        row[QStringLiteral("name")] = source.name;
        row[QStringLiteral("typeLabel")] = pairSourceTypeLabel(source.type);
        row[QStringLiteral("icon")] = pairSourceTypeIcon(source.type);
        row[QStringLiteral("selected")] = m_selectedHost.contains(source.id);
        rows << row;
    }
    return rows;
}

QString DevicePairClientModel::localSelectedLine() const {
    return table().devicePairSelectedCount(m_selectedLocal.size(), localSources().size());
}

QString DevicePairClientModel::hostSelectedLine() const {
    return table().devicePairSelectedCount(m_selectedHost.size(), m_hostSources.size());
}

// Filled only when there are no host rows to tick; it then stands in for them with the bare count.
QString DevicePairClientModel::hostCountOnlyLine() const {
    return m_hostSources.isEmpty() ? table().devicePairHostSources(m_hostSourceCount.value_or(0)) : QString();
}

// The text passes through the redactor before it is kept for display, which works only for secrets
// registered beforehand; runConnect() and runPull() register theirs early for that reason. It does
// not notify, so callers follow it with update().
void DevicePairClientModel::setError(const QString &text) {
    m_error = text.isEmpty() ? QString() : LogRedactor::instance().scrub(text);
}

// The coroutine runs on without being awaited here. Its outcome reaches the view through the
// model's state and signals.
void DevicePairClientModel::start() {
    detach(runConnect(), kPairClientTag);
}

// Refused before a session exists or during a transfer. An unknown name, or a side without
// sources, returns before the old status line is cleared.
void DevicePairClientModel::chooseDirection(const QString &name) {
    if (!m_connected || m_busy)
        return;
    if (name == QLatin1String("send") && sendEnabled())
        m_direction = Direction::send;
    else if (name == QLatin1String("receive") && receiveEnabled())
        m_direction = Direction::receive;
    else
        return;
    m_status.clear();
    update();
}

void DevicePairClientModel::backToChooser() {
    if (m_busy || m_direction == Direction::none)
        return;
    m_direction = Direction::none;
    m_status.clear();
    update();
}

void DevicePairClientModel::setLocalSelected(const QString &id, bool on) {
    if (m_busy)
        return;
    QSet<QString> next = m_selectedLocal;
    // Both branches are cast to void because insert and remove return different types, which the
    // conditional operator could not combine.
    on ? void(next.insert(id)) : void(next.remove(id));
    m_selectedLocal = next;
    update();
}

void DevicePairClientModel::setHostSelected(const QString &id, bool on) {
    if (m_busy)
        return;
    QSet<QString> next = m_selectedHost;
    on ? void(next.insert(id)) : void(next.remove(id));
    m_selectedHost = next;
    update();
}

void DevicePairClientModel::selectAllLocal() {
    QSet<QString> all;
    for (const IptvSource &s : localSources())
        all.insert(s.id);
    m_selectedLocal = all;
    update();
}

void DevicePairClientModel::selectNoLocal() {
    m_selectedLocal = {};
    update();
}

void DevicePairClientModel::selectAllHost() {
    QSet<QString> all;
    for (const DevicePairSourceInfo &s : m_hostSources)
        all.insert(s.id);
    m_selectedHost = all;
    update();
}

void DevicePairClientModel::selectNoHost() {
    m_selectedHost = {};
    update();
}

void DevicePairClientModel::pull() {
    detach(runPull(), kPairClientTag);
}
void DevicePairClientModel::push() {
    detach(runPush(), kPairClientTag);
}
void DevicePairClientModel::setUpSync() {
    detach(runSetUpSync(), kPairClientTag);
}

// Runs at most once per model: m_started is set before the first await and is not reset, so a
// second start() does nothing, even after a failed attempt.
QCoro::Task<> DevicePairClientModel::runConnect() {
    if (m_started)
        co_return;
    m_started = true;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<DevicePairClientModel> self(this);
    // Sources and their passwords travel on this connection: only to the local network.
    if (m_request.host.trimmed().isEmpty() || !isLocalNetworkHost(m_request.host.trimmed())) {
        // Ends before the user is asked and before a client exists, so nothing is sent to an empty
        // or non-local host.
        setError(table().devicePairHostNotLocal());
        update();
        co_return;
    }
    // The question is optional. A refusal closes the screen with false and leaves no error.
    if (m_services.confirmHost) {
        auto asking = m_services.confirmHost(address());
        const bool agreed = co_await asking;
        if (alive.expired())
            co_return;
        if (!agreed) {
            emit closeRequested(false);
            co_return;
        }
    }
    // The client stays in a local variable until its session has arrived. A set m_client therefore
    // means that a session was fetched, which runPull() and runPush() rely on.
    std::unique_ptr<DevicePairingClient> client =
        m_services.makeClient ? m_services.makeClient(m_request) : std::make_unique<DevicePairingClient>(m_request);
    // Registered before the first request, so that an error text from that request can already be
    // scrubbed.
    LogRedactor::instance().registerSecrets({m_request.authSecret()});
    std::exception_ptr failure;
    DevicePairSession session;
    try {
        auto fetching = client->fetchSession();
        session = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen is gone and never took over the client, so it has to be closed here; the
    // destructor only closes m_client.
    if (alive.expired()) {
        client->close();
        co_return;
    }
    if (failure) {
        client->close();
        setError(pairFailureText(failure));
        update();
        co_return;
    }
    m_client = std::move(client);
    m_connected = true;
    m_hostSourceCount = session.sourceCount;
    m_hostSources = session.sources;
    m_hostSyncConfigured = session.syncConfigured;
    // Everything starts ticked on both sides, so the user unticks what should stay behind.
    m_selectedLocal.clear();
    for (const IptvSource &s : localSources())
        m_selectedLocal.insert(s.id);
    m_selectedHost.clear();
    for (const DevicePairSourceInfo &s : m_hostSources)
        m_selectedHost.insert(s.id);
    m_error.clear();
    update();
}

// Adds at most one sync line under the message. A missing folder is tested before success, so a
// result with both flags set shows the folder line. Without a sync result, or with neither flag
// set, the message is returned unchanged.
QString DevicePairClientModel::statusAfter(const QString &message, bool push,
                                           const std::optional<PairingSyncApplyResult> &sync) const {
    if (!sync)
        return message;
    const AppLocalizations t = table();
    if (sync->syncNeedsFolder)
        return message + QLatin1Char('\n') + t.devicePairSyncNeedsFolder();
    if (sync->syncApplied)
        return message + QLatin1Char('\n') + (push ? t.devicePairSyncAppliedHost() : t.devicePairSyncAppliedLocal());
    return message;
}

// Fetches the ticked host sources, imports them into the library, then applies the host's sync
// settings if they came along. It needs a fetched session and does nothing while a transfer is
// running.
QCoro::Task<> DevicePairClientModel::runPull() {
    if (!m_client || m_busy)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    if (m_hostSources.isEmpty() && m_hostSourceCount.value_or(0) < 1) {
        m_status = t.devicePairNoHostSources();
        update();
        co_return;
    }
    // A copy taken before the dialog opens: the preview, the count and the later request all use
    // the same ticks, whatever changes in the meantime.
    const QSet<QString> ticked = m_selectedHost;
    // An empty selection stops the pull only if there was a list to tick. A host that sent just a
    // count has no ticks at all and goes on.
    if (!m_hostSources.isEmpty() && ticked.isEmpty()) {
        m_status = t.devicePairNoneSelected();
        update();
        co_return;
    }
    const bool listed = !m_hostSources.isEmpty();
    QList<IptvSource> incoming;
    for (const DevicePairSourceInfo &s : m_hostSources) {
        if (ticked.contains(s.id))
            incoming << idOnlySource(s.id, s.name);
    }
    const QList<IptvSource> existing = localSources();
    PairTransferRequest request;
    request.push = false;
    // With 4 listed sources and 3 ticked the count is 3; with no list and a reported count of 7 it
    // is 7.
    request.count = listed ? int(ticked.size()) : m_hostSourceCount.value_or(0);
    request.merge = previewSourcesImport(existing, incoming, SourcesImportMode::merge);
    request.replace = previewSourcesImport(existing, incoming, SourcesImportMode::replace);
    request.syncOffered = m_hostSyncConfigured;
    // Without a way to ask the user, nothing is transferred.
    if (!m_services.confirmTransfer)
        co_return;
    auto asking = m_services.confirmTransfer(request);
    const std::optional<PairTransferConfirm> answer = co_await asking;
    if (alive.expired() || !answer || !m_client)
        co_return;
    // Raised only after the answer, so a cancelled dialog leaves the previous status and error in
    // place.
    m_busy = true;
    m_status.clear();
    m_error.clear();
    m_offerSyncSetup = false;
    update();
    std::exception_ptr failure;
    int pulledCount = 0;
    std::optional<PairingSyncApplyResult> applied;
    try {
        // Stays unset when the host gave no list, which keeps "no selection was possible" apart
        // from an empty selection.
        std::optional<QSet<QString>> ids;
        if (listed)
            ids = ticked;
        auto pulling = m_client->pullSources(answer->includeSync, ids);
        DevicePairPullResult pulled = co_await pulling;
        if (alive.expired())
            co_return;
        // Looked up again after the await, since the library may have been disposed while the pull
        // ran. The throw sends this case down the same path as a failed transfer.
        QPointer<LibraryProvider> library = m_services.library;
        if (!library || library->isDisposed())
            throw UserFacingError(QStringLiteral("Import failed"));
        // Must be read before the document is moved into the import on the next statement.
        pulledCount = int(pulled.document.sources.size());
        auto importing = library->sources().importSourcesDocument(std::move(pulled.document), std::nullopt,
                                                                 answer->mode);
        co_await importing;
        if (alive.expired())
            co_return;
        // Comes after the import, so a failed import leaves the sync settings untouched. Their
        // secrets are registered first, so an error while applying them can be scrubbed.
        if (pulled.syncSettings && m_services.profiles) {
            LogRedactor::instance().registerSecrets(pulled.syncSettings->secretValues());
            ProfileProviderPairingProfiles profiles(*m_services.profiles);
            auto applying = applyPairingSyncSettings(*pulled.syncSettings, profiles);
            applied = co_await applying;
            if (alive.expired())
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // Lowered before the outcome is split, so both the error and the success path leave the
    // controls usable.
    m_busy = false;
    if (failure) {
        setError(pairFailureText(failure));
        update();
        co_return;
    }
    // Evaluated after the settings were applied, so a sync that came with the pull counts as
    // configured. One that still needs a folder keeps the offer up.
    m_offerSyncSetup = (applied && applied->syncNeedsFolder) || !syncConfigured();
    m_status = statusAfter(t.devicePairPullDone(pulledCount), false, applied);
    // The import changed the local list, so the ticks are rebuilt from it and the new sources
    // start ticked as well.
    m_selectedLocal.clear();
    for (const IptvSource &s : localSources())
        m_selectedLocal.insert(s.id);
    update();
}

// Sends the ticked local sources, and optionally the sync settings, then fetches the session again
// so the host side shows the result.
QCoro::Task<> DevicePairClientModel::runPush() {
    if (!m_client || m_busy)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    const QList<IptvSource> all = localSources();
    // Built from the library instead of the tick set, so an id whose source has since been removed
    // drops out.
    QList<IptvSource> chosen;
    QSet<QString> chosenIds;
    for (const IptvSource &s : all) {
        if (m_selectedLocal.contains(s.id)) {
            chosen << s;
            chosenIds.insert(s.id);
        }
    }
    const bool configured = syncConfigured();
    // With sync configured an empty selection may still go on to the dialog, because a new profile
    // can be sent with sync settings alone. Whether that was chosen is known only after the
    // answer.
    if (chosen.isEmpty() && !configured) {
        m_status = all.isEmpty() ? t.devicePairNoLocalSources() : t.devicePairNoneSelected();
        update();
        co_return;
    }
    // The roles are swapped compared with a pull: the host's sources are the existing ones and the
    // local choice is incoming.
    QList<IptvSource> existing;
    for (const DevicePairSourceInfo &s : m_hostSources)
        existing << idOnlySource(s.id, s.name);
    PairTransferRequest request;
    request.push = true;
    request.count = int(chosen.size());
    request.merge = previewSourcesImport(existing, chosen, SourcesImportMode::merge);
    request.replace = previewSourcesImport(existing, chosen, SourcesImportMode::replace);
    request.syncOffered = configured;
    // Without a list the removals cannot be worked out, so the reported count serves as the upper
    // limit: a host that reports 6 gives "up to 6".
    if (m_hostSources.isEmpty() && m_hostSourceCount.value_or(0) > 0)
        request.replaceUpTo = *m_hostSourceCount;
    if (!m_services.confirmTransfer)
        co_return;
    auto asking = m_services.confirmTransfer(request);
    const std::optional<PairTransferConfirm> answer = co_await asking;
    if (alive.expired() || !answer || !m_client)
        co_return;
    // Second half of the empty selection rule: with no sources, both the new profile and the sync
    // tick are required. If either is off, the push ends here before m_busy is raised.
    if (chosen.isEmpty() && !(answer->addAsNewProfile && answer->includeSync)) {
        m_status = t.devicePairNoneSelected();
        update();
        co_return;
    }
    m_busy = true;
    m_status.clear();
    m_error.clear();
    m_offerSyncSetup = false;
    update();
    std::exception_ptr failure;
    DevicePairPushResult reply;
    try {
        QPointer<LibraryProvider> library = m_services.library;
        if (!library || library->isDisposed())
            throw UserFacingError(QStringLiteral("Export failed"));
        // Secrets in plain form travel only inside the pairing session, sealed by the client.
        auto exporting =
            library->sources().buildSourcesExport(chosenIds, std::nullopt, SourcesSecretsMode::plaintext);
        SourcesExportDocument document = co_await exporting;
        if (alive.expired() || !m_client)
            co_return;
        // Both are optional in the request: the name is set only with an active profile, the
        // settings only when the user ticked sync.
        std::optional<QString> profileName;
        std::optional<SyncSettings> sync;
        if (m_services.profiles) {
            if (m_services.profiles->activeProfile())
                profileName = m_services.profiles->activeProfileName();
            if (answer->includeSync)
                sync = m_services.profiles->syncSettings();
        }
        auto pushing = m_client->pushSources(std::move(document), answer->mode, sync, answer->addAsNewProfile,
                                             profileName);
        reply = co_await pushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // The error path lowers m_busy itself, because on success it stays raised until the session
    // has been fetched again.
    if (failure) {
        m_busy = false;
        setError(pairFailureText(failure));
        update();
        co_return;
    }
    const bool offer = !syncConfigured();
    // A profile name in the reply selects the new profile wording; otherwise the message gives the
    // number of sources the host reported.
    const QString message = reply.profileName ? t.devicePairPushDoneNewProfile(*reply.profileName)
                                              : t.devicePairPushDone(reply.count);
    std::optional<DevicePairSession> session;
    try {
        if (m_client) {
            auto refreshing = m_client->fetchSession();
            session = co_await refreshing;
        }
    } catch (...) {
        // The push has already succeeded, so a failed refresh is not shown as an error; the host
        // count then comes from the reply.
        session.reset();
    }
    if (alive.expired())
        co_return;
    m_busy = false;
    m_status = statusAfter(message, true, reply.sync);
    m_offerSyncSetup = offer;
    if (session) {
        m_hostSourceCount = session->sourceCount;
        m_hostSources = session->sources;
        m_hostSyncConfigured = session->syncConfigured;
        // The host's list may hold new entries now, so all of it is ticked again, as after
        // connecting.
        m_selectedHost.clear();
        for (const DevicePairSourceInfo &s : m_hostSources)
            m_selectedHost.insert(s.id);
    } else {
        m_hostSourceCount = reply.count;
    }
    update();
}

// Waits for the sync setup to finish, then checks the settings again: the offer stays if the user
// left without configuring sync.
QCoro::Task<> DevicePairClientModel::runSetUpSync() {
    if (!m_services.openSyncSetup || m_busy)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto opening = m_services.openSyncSetup();
    co_await opening;
    if (alive.expired())
        co_return;
    m_offerSyncSetup = !syncConfigured();
    update();
}

// ---- Manual entry.

DevicePairManualModel::DevicePairManualModel(Texts *texts, QObject *parent) : QObject(parent), m_texts(texts) {}

QObject *DevicePairManualModel::textsObject() const {
    return m_texts.data();
}

// The change signal is skipped for equal text, so a field bound in both directions does not
// trigger itself again.
void DevicePairManualModel::setHost(const QString &text) {
    if (m_host == text)
        return;
    m_host = text;
    emit changed();
}

void DevicePairManualModel::setPort(const QString &text) {
    if (m_port == text)
        return;
    m_port = text;
    emit changed();
}

void DevicePairManualModel::setPin(const QString &text) {
    if (m_pin == text)
        return;
    m_pin = text;
    emit changed();
}

// Gives nothing when the host or the pin is blank after trimming. The pin is uppercased, so " ab12
// " becomes "AB12". A port that does not parse as a whole number, such as "" or "80a", falls back
// to kDefaultPort instead of failing.
std::optional<KivoPairRequest> DevicePairManualModel::request() const {
    const QString host = m_host.trimmed();
    const QString pin = m_pin.trimmed().toUpper();
    if (host.isEmpty() || pin.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int port = m_port.trimmed().toInt(&ok);
    KivoPairRequest request;
    request.host = host;
    request.port = ok ? port : kDefaultPort;
    request.code = pin;
    return request;
}

void DevicePairManualModel::submit() {
    const std::optional<KivoPairRequest> r = request();
    if (!r) {
        emit incomplete(textTableOf(m_texts.data()).devicePairManualIncomplete());
        return;
    }
    // The request goes out before the close signal, so whoever opened the form has it by the time
    // the page closes. Incomplete input emits only the hint and keeps the form open.
    emit connectRequested(*r);
    emit closeRequested(true);
}

} // namespace kivo
