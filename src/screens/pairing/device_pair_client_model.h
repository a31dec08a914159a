#pragma once

#include "services/deep_links/pair_link.h"
#include "services/pairing/device_pairing_client.h"
#include "services/storage/sources_import.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class ProfileProvider;
class Texts;

// What the confirm dialog of a transfer is opened with.
struct PairTransferRequest {
    bool push = false;
    int count = 0;
    SourcesImportPreview merge;
    SourcesImportPreview replace;
    bool syncOffered = false;
    // A push to a device that listed no sources but reported this many:
    // what a replace may remove there is unknown.
    std::optional<int> replaceUpTo;
};

// The dialog's answer.
struct PairTransferConfirm {
    SourcesImportMode mode = SourcesImportMode::merge;
    bool includeSync = false;
    bool addAsNewProfile = false;
};

// The bulleted lines of one preview; the side is the other device for a push.
QStringList pairPreviewLines(const AppLocalizations &t, const SourcesImportPreview &preview, bool push,
                             std::optional<int> replaceUpTo = std::nullopt);
// The label and icon of a source type name; any other name shows itself.
QString pairSourceTypeLabel(const QString &typeName);
QString pairSourceTypeIcon(const QString &typeName);

// The confirm dialog of a push or a pull: the mode with its previews, the
// profile sync settings (unticked: ticked, they carry passwords and tokens)
// and, for a push, a new profile on the other device.
class PairTransferConfirmModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(QStringList mergeLines READ mergeLines CONSTANT)
    Q_PROPERTY(QStringList replaceLines READ replaceLines CONSTANT)
    Q_PROPERTY(bool replaceWarn READ replaceWarn CONSTANT)
    // The amber line under the tiles; empty when the chosen mode removes nothing.
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(bool syncOffered READ syncOffered CONSTANT)
    Q_PROPERTY(bool includeSync READ includeSync WRITE setIncludeSync NOTIFY changed)
    Q_PROPERTY(bool push READ push CONSTANT)
    Q_PROPERTY(bool addAsNewProfile READ addAsNewProfile WRITE setAddAsNewProfile NOTIFY changed)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)

public:
    PairTransferConfirmModel(PairTransferRequest request, Texts *texts, QObject *parent = nullptr);

    QString title() const;
    QString body() const;
    SourcesImportMode mode() const { return m_answer.mode; }
    QString modeName() const;
    QStringList mergeLines() const;
    QStringList replaceLines() const;
    bool replaceWarn() const;
    QString warning() const;
    bool syncOffered() const { return m_request.syncOffered; }
    bool includeSync() const { return m_answer.includeSync; }
    void setIncludeSync(bool on);
    bool push() const { return m_request.push; }
    bool addAsNewProfile() const { return m_answer.addAsNewProfile; }
    void setAddAsNewProfile(bool on);
    QObject *textsObject() const;
    const PairTransferConfirm &answer() const { return m_answer; }

    Q_INVOKABLE void chooseMode(const QString &name);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    AppLocalizations table() const;

    PairTransferRequest m_request;
    PairTransferConfirm m_answer;
    QPointer<Texts> m_texts;
    std::function<void(const QVariant &)> m_closer;
};

// What the pairing client screen uses of the app (or a test).
struct DevicePairServices {
    QPointer<LibraryProvider> library;
    QPointer<ProfileProvider> profiles;
    QPointer<Texts> texts;
    // A client for the request; DevicePairingClient over Qt's network stack when unset.
    std::function<std::unique_ptr<DevicePairingClient>(KivoPairRequest)> makeClient;
    // Asked before the first request goes to the other device; false leaves.
    std::function<QCoro::Task<bool>(QString address)> confirmHost;
    // The confirm dialog; nothing when dismissed.
    std::function<QCoro::Task<std::optional<PairTransferConfirm>>(PairTransferRequest)> confirmTransfer;
    // The profile restore screen, to set up this profile's sync.
    std::function<QCoro::Task<bool>()> openSyncSetup;
};

// The pairing client screen for one pairing request: after the user agreed
// to the named host, fetches the session, then pushes the ticked sources of
// this device or pulls the ticked ones of the other, each after the confirm
// dialog, and reports what moved. Hosts off the local network are refused.
class DevicePairClientModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString hostCountLine READ hostCountLine NOTIFY changed)
    Q_PROPERTY(QString localCountLine READ localCountLine NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    // "", "send" or "receive".
    Q_PROPERTY(QString direction READ direction NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(bool receiveEnabled READ receiveEnabled NOTIFY changed)
    Q_PROPERTY(QString chooserHint READ chooserHint NOTIFY changed)
    // {id, name, typeLabel, icon, selected}.
    Q_PROPERTY(QVariantList localRows READ localRows NOTIFY changed)
    Q_PROPERTY(QVariantList hostRows READ hostRows NOTIFY changed)
    Q_PROPERTY(QString localSelectedLine READ localSelectedLine NOTIFY changed)
    Q_PROPERTY(QString hostSelectedLine READ hostSelectedLine NOTIFY changed)
    // The receive body when the other device gave only a count.
    Q_PROPERTY(QString hostCountOnlyLine READ hostCountOnlyLine NOTIFY changed)
    Q_PROPERTY(bool offerSyncSetup READ offerSyncSetup NOTIFY changed)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    enum class Direction { none, send, receive };

    DevicePairClientModel(KivoPairRequest request, DevicePairServices services, QObject *parent = nullptr);
    ~DevicePairClientModel() override;

    QString address() const;
    QString hostCountLine() const;
    QString localCountLine() const;
    QString error() const { return m_error; }
    QString status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool connected() const { return m_connected; }
    QString direction() const;
    bool sendEnabled() const;
    bool receiveEnabled() const;
    QString chooserHint() const;
    QVariantList localRows() const;
    QVariantList hostRows() const;
    QString localSelectedLine() const;
    QString hostSelectedLine() const;
    QString hostCountOnlyLine() const;
    bool offerSyncSetup() const { return m_offerSyncSetup && !m_busy; }
    QObject *textsObject() const;
    bool tvShell() const;
    const QSet<QString> &selectedLocalIds() const { return m_selectedLocal; }
    const QSet<QString> &selectedHostIds() const { return m_selectedHost; }
    std::optional<int> hostSourceCount() const { return m_hostSourceCount; }

    // Once, after the screen's first frame.
    Q_INVOKABLE void start();
    Q_INVOKABLE void chooseDirection(const QString &name);
    Q_INVOKABLE void backToChooser();
    Q_INVOKABLE void setLocalSelected(const QString &id, bool on);
    Q_INVOKABLE void setHostSelected(const QString &id, bool on);
    Q_INVOKABLE void selectAllLocal();
    Q_INVOKABLE void selectNoLocal();
    Q_INVOKABLE void selectAllHost();
    Q_INVOKABLE void selectNoHost();
    Q_INVOKABLE void pull();
    Q_INVOKABLE void push();
    Q_INVOKABLE void setUpSync();

    // The awaited forms.
    QCoro::Task<> runConnect();
    QCoro::Task<> runPull();
    QCoro::Task<> runPush();
    QCoro::Task<> runSetUpSync();

signals:
    void changed();
    // The user declined the host: the page closes.
    void closeRequested(bool done);

private:
    AppLocalizations table() const;
    QList<IptvSource> localSources() const;
    bool localHasSources() const;
    bool hostHasSources() const;
    bool syncConfigured() const;
    QString statusAfter(const QString &message, bool push, const std::optional<PairingSyncApplyResult> &sync) const;
    void setError(const QString &text);
    void update() { emit changed(); }

    KivoPairRequest m_request;
    DevicePairServices m_services;
    std::unique_ptr<DevicePairingClient> m_client;
    QString m_status;
    QString m_error;
    bool m_busy = false;
    bool m_connected = false;
    bool m_started = false;
    std::optional<int> m_hostSourceCount;
    QList<DevicePairSourceInfo> m_hostSources;
    QSet<QString> m_selectedLocal;
    QSet<QString> m_selectedHost;
    Direction m_direction = Direction::none;
    bool m_hostSyncConfigured = false;
    bool m_offerSyncSetup = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The manual entry: the other device's host, port and PIN.
class DevicePairManualModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)

public:
    static constexpr int kDefaultPort = 19287;
    explicit DevicePairManualModel(Texts *texts, QObject *parent = nullptr);

    QString host() const { return m_host; }
    void setHost(const QString &text);
    QString port() const { return m_port; }
    void setPort(const QString &text);
    QString pin() const { return m_pin; }
    void setPin(const QString &text);
    QObject *textsObject() const;

    // The request of the fields: host trimmed, port 19287 unless it is a
    // number, PIN trimmed and upper-cased; nothing without host or PIN.
    std::optional<KivoPairRequest> request() const;
    // Asks to connect, or shows why not (the incomplete snack bar).
    Q_INVOKABLE void submit();

signals:
    void changed();
    void connectRequested(const kivo::KivoPairRequest &request);
    void incomplete(const QString &message);
    // After connectRequested: the page gives way to the client screen.
    void closeRequested(bool done);

private:
    QPointer<Texts> m_texts;
    QString m_host;
    QString m_port = QString::number(kDefaultPort);
    QString m_pin;
};

} // namespace kivo
