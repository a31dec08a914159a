/*
 * Keeps display copies of the journal's state and runs the slow log actions as coroutines. The
 * constructor reads the switches, subscribes to the journal and starts two background reads; later
 * journal revisions refresh the copies and the lines. Sharing, copying and clearing take turns
 * through m_busy. Because the model or the journal can be destroyed during a wait, each coroutine
 * holds QPointers to both and checks the model before touching a member again.
 */
#include "settings_diagnostics_model.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_scaffold_messenger.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kDiagnosticsTag = QStringLiteral("diagnostics");

// Holds the factory in a function-local static, so it is constructed on first use whatever the
// order in which other globals are initialised.
std::function<DiagnosticsServices()> &diagnosticsDefaults() {
    static std::function<DiagnosticsServices()> factory;
    return factory;
}

// Afterwards copyText and openUrl can be called without a check. The share function gets no
// fallback and may stay empty, so runShare() tests it.
DiagnosticsServices withSystemFallbacks(DiagnosticsServices services) {
    if (!services.copyText)
        services.copyText = [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
    if (!services.openUrl)
        services.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return services;
}

} // namespace

// Affects models built afterwards; an existing model keeps the services it was constructed with.
void SettingsDiagnosticsModel::setDefaultServices(std::function<DiagnosticsServices()> factory) {
    diagnosticsDefaults() = std::move(factory);
}

SettingsDiagnosticsModel::SettingsDiagnosticsModel(QObject *parent)
    : SettingsDiagnosticsModel(&KivoLog::instance(),
                               diagnosticsDefaults() ? diagnosticsDefaults()() : DiagnosticsServices{}, parent) {}

SettingsDiagnosticsModel::SettingsDiagnosticsModel(KivoLog *log, DiagnosticsServices services, QObject *parent)
    : QObject(parent), m_log(log), m_services(withSystemFallbacks(std::move(services))) {
    start();
}

SettingsDiagnosticsModel::~SettingsDiagnosticsModel() = default;

QObject *SettingsDiagnosticsModel::textsObject() const {
    return m_texts.data();
}

void SettingsDiagnosticsModel::setTextsObject(QObject *texts) {
    // Without this disconnect, the previous object would keep triggering changed() after being
    // replaced.
    if (m_texts)
        disconnect(m_texts, nullptr, this, nullptr);
    // An object of another type casts to null, which clears the texts just as passing null does.
    // storageText() then shows the bare size.
    m_texts = qobject_cast<Texts *>(texts);
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &SettingsDiagnosticsModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *SettingsDiagnosticsModel::messengerObject() const {
    return m_messenger.data();
}

void SettingsDiagnosticsModel::setMessengerObject(QObject *messenger) {
    m_messenger = qobject_cast<AppScaffoldMessenger *>(messenger);
    emit wiringChanged();
}

void SettingsDiagnosticsModel::start() {
    // A null journal leaves the switches at their member defaults, with nothing connected and no
    // read started.
    if (!m_log)
        return;
    copySwitches();
    connect(m_log, &KivoLog::revisionChanged, this, &SettingsDiagnosticsModel::onJournalChanged);
    detach(readUsage(), kDiagnosticsTag);
    detach(awaitVerboseReady(), kDiagnosticsTag);
}

QCoro::Task<> SettingsDiagnosticsModel::awaitVerboseReady() {
    // These pointers live in the coroutine's own frame, so they can still be read after the model
    // is gone, when `this` can't.
    QPointer<SettingsDiagnosticsModel> self(this);
    QPointer<KivoLog> log = m_log;
    if (!log)
        co_return;
    co_await log->ensureVerboseHitchReady();
    // The order matters: m_log is a member and may be read only once self is known to be alive.
    if (!self || !m_log)
        co_return;
    copySwitches();
    emit changed();
}

// Needs a non-null m_log, which each caller checks first.
void SettingsDiagnosticsModel::copySwitches() {
    m_enabled = m_log->enabled();
    m_verbose = m_log->verboseHitch();
}

void SettingsDiagnosticsModel::onJournalChanged() {
    if (!m_log)
        return;
    copySwitches();
    emit changed();
    emit linesChanged();
}

QString SettingsDiagnosticsModel::storageText() const {
    const QString size = formatBytes(m_usage);
    return m_texts ? m_texts->table().diagnosticsStorageUsed(size) : size;
}

QStringList SettingsDiagnosticsModel::lines() const {
    if (!m_log)
        return {};
    QStringList out = m_log->recentLines();
    // The journal returns its lines oldest first, while the view wants the newest on top.
    std::reverse(out.begin(), out.end());
    return out;
}

bool SettingsDiagnosticsModel::showOpenFolder() const {
    return DesktopUi::enabled();
}

// Divides by 1024 until the value drops below 1024 or the unit is GB. One decimal is kept only
// below 10 and above plain bytes: 1536 becomes 1.5 and gives "1.5 KB", 10240 becomes 10 and gives
// "10 KB", and 5 gives "5 B".
QString SettingsDiagnosticsModel::formatBytes(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    // The limit of 3 is the last index of units, so larger sizes stay in GB instead of reading
    // past the array.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number = value < 10 && unit > 0 ? QString::number(value, 'f', 1)
                                                   : QString::number(std::llround(value));
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

void SettingsDiagnosticsModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

void SettingsDiagnosticsModel::showSnack(const QString &text) {
    if (m_messenger)
        m_messenger->showText(text);
}

void SettingsDiagnosticsModel::setLoggingEnabled(bool on) {
    if (!m_log || m_busy)
        return;
    // The copy changes and is announced before the journal is told, so the switch reacts at once.
    m_enabled = on;
    emit changed();
    m_log->setEnabled(on);
    detach(readUsage(), kDiagnosticsTag);
}

void SettingsDiagnosticsModel::setVerboseHitchOn(bool on) {
    // Verbose recording can be changed only while logging itself is on.
    if (!m_log || m_busy || !m_enabled)
        return;
    m_verbose = on;
    emit changed();
    m_log->setVerboseHitch(on);
}

QCoro::Task<> SettingsDiagnosticsModel::readUsage() {
    QPointer<SettingsDiagnosticsModel> self(this);
    QPointer<KivoLog> log = m_log;
    if (!log)
        co_return;
    // Numbers the reads so that only the latest may store its result. If read 1 is still waiting
    // when a toggle starts read 2, read 1 finds 1 != 2 on resuming and drops its value.
    const int request = ++m_usageRequest;
    qint64 usage = 0;
    try {
        usage = co_await log->diskUsage();
    } catch (...) {
        // A failed read is shown as 0 bytes rather than passed on to the caller.
        usage = 0;
    }
    if (!self || request != m_usageRequest)
        co_return;
    m_usage = usage;
    emit changed();
}

void SettingsDiagnosticsModel::share(const QRectF &anchor) {
    if (!m_busy)
        detach(runShare(anchor), kDiagnosticsTag);
}

void SettingsDiagnosticsModel::copy() {
    if (!m_busy)
        detach(runCopy(), kDiagnosticsTag);
}

void SettingsDiagnosticsModel::clear() {
    if (!m_busy)
        detach(runClear(), kDiagnosticsTag);
}

void SettingsDiagnosticsModel::openFolder() {
    if (!m_log)
        return;
    const QString path = m_log->directoryPath();
    // fromLocalFile() is needed because a plain path with a drive letter would be parsed as a URL
    // scheme. Unlike the other actions, this one is allowed while busy.
    if (!path.isEmpty())
        m_services.openUrl(QUrl::fromLocalFile(path));
}

// The anchor is taken by value because the coroutine can outlive the reference passed to share().
QCoro::Task<> SettingsDiagnosticsModel::runShare(QRectF anchor) {
    QPointer<SettingsDiagnosticsModel> self(this);
    QPointer<KivoLog> log = m_log;
    // Tested again here because callers may run the coroutine directly, without going through
    // share().
    if (!log || m_busy)
        co_return;
    // Set before the first wait, so an action started in the meantime sees the flag and returns.
    setBusy(true);
    bool failed = false;
    try {
        const QString path = co_await log->exportShareFile();
        if (!self)
            co_return;
        if (!m_services.share)
            throw std::runtime_error("no share service");
        auto sharing = m_services.share(ShareRequest{path, QStringLiteral("text/plain"),
                                                     QStringLiteral("KIVO diagnostics log"),
                                                     QStringLiteral("KIVO diagnostics"),
                                                     QStringLiteral("KIVO diagnostics log"), anchor});
        co_await sharing;
    } catch (const std::exception &error) {
        failed = true;
        KivoLog::w(kDiagnosticsTag, QStringLiteral("log share failed"), errorText(error));
    }
    if (!self)
        co_return;
    if (failed && m_texts)
        showSnack(m_texts->table().diagnosticsShareFailed());
    setBusy(false);
}

QCoro::Task<> SettingsDiagnosticsModel::runCopy() {
    QPointer<SettingsDiagnosticsModel> self(this);
    QPointer<KivoLog> log = m_log;
    if (!log || m_busy)
        co_return;
    setBusy(true);
    // Stays empty when the export fails, which leaves the clipboard untouched and shows no
    // message. An export that succeeds with empty text is still copied.
    std::optional<QString> text;
    try {
        text = co_await log->exportText();
    } catch (const std::exception &error) {
        KivoLog::w(kDiagnosticsTag, QStringLiteral("log copy failed"), errorText(error));
    }
    if (!self)
        co_return;
    if (text)
        m_services.copyText(*text);
    setBusy(false);
    if (text && m_texts)
        showSnack(m_texts->table().diagnosticsLogCopied());
}

QCoro::Task<> SettingsDiagnosticsModel::runClear() {
    QPointer<SettingsDiagnosticsModel> self(this);
    QPointer<KivoLog> log = m_log;
    if (!log || m_busy)
        co_return;
    setBusy(true);
    try {
        co_await log->clear();
    } catch (const std::exception &error) {
        KivoLog::w(kDiagnosticsTag, QStringLiteral("log clear failed"), errorText(error));
    }
    if (!self)
        co_return;
    ++m_usageRequest; // a read still running counted the old files
    m_usage = 0;
    setBusy(false);
    emit linesChanged();
    if (m_texts)
        showSnack(m_texts->table().diagnosticsLogsCleared());
}

} // namespace kivo
