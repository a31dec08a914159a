#pragma once

#include "services/cast/cast_protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;
class AppScaffoldMessenger;
class CastService;
class CastTransportExtras;
class PlaybackProvider;
class SignalLatch;
class Texts;

// What the picker closed with (compared exactly).
inline const QString kCastSheetRemote = QStringLiteral("remote");
inline const QString kCastSheetPreferred = QStringLiteral("preferred");
inline const QString kCastSheetConnected = QStringLiteral("connected");

// The message a failure is shown with: the cast service's stock sentence in
// the user's language, any other message as it stands.
QString castErrorLabel(const AppLocalizations &texts, const QString &message);
// The failure text for the cast service's last failure kind, followed for a
// classified failure by the load modes that were tried.
QString castFailureBody(const AppLocalizations &texts, const QString &message, const CastService &cast);

// The cast device picker and, while a session runs, its session card: the
// devices of the cast service by protocol, connecting to one (or, with
// nothing playing, remembering it), stopping, the card's transport and the
// receiver's volume. It closes once, with a result or none.
class CastDeviceSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool sessionConnected READ sessionConnected NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool noDevices READ noDevices NOTIFY changed)
    // {id, name, protocolLabel, icon, current}, in the service's order.
    Q_PROPERTY(QVariantList devices READ devicesValue NOTIFY changed)
    Q_PROPERTY(bool googleCastPicker READ googleCastPicker CONSTANT)
    // ---- The session card.
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
    Q_PROPERTY(QString cardArtUrl READ cardArtUrl NOTIFY changed)
    Q_PROPERTY(QString castingToText READ castingToText NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool volumeShown READ volumeShown NOTIFY changed)
    Q_PROPERTY(double volumeValue READ volumeValue NOTIFY changed)
    Q_PROPERTY(QObject *extras READ extrasObject CONSTANT)
    // ---- Texts.
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)

public:
    struct Options {
        PlaybackProvider *playback = nullptr;
        Texts *texts = nullptr;
        // The speed picker's host.
        AppModalHost *modals = nullptr;
        // The host's own Chromecast picker; none where it has none.
        std::function<void()> onGoogleCastPicker;
    };

    explicit CastDeviceSheet(Options options, QObject *parent = nullptr);
    ~CastDeviceSheet() override;

    bool busy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }
    bool sessionConnected() const;
    bool searching() const;
    bool noDevices() const;
    QList<CastTarget> devices() const;
    QVariantList devicesValue() const;
    bool googleCastPicker() const { return static_cast<bool>(m_options.onGoogleCastPicker); }
    QString cardTitle() const;
    QString cardArtUrl() const;
    QString castingToText() const;
    bool playing() const;
    bool buffering() const;
    bool live() const;
    bool volumeShown() const;
    double volumeValue() const;
    bool volumeDragging() const { return m_dragValue.has_value(); }
    QObject *extrasObject() const;
    CastTransportExtras &extras() const { return *m_extras; }
    QVariantMap labels() const;

    // The player's overlay: a side panel on screens at least 560 wide, else a
    // bottom sheet; the side panel's width for a screen width.
    Q_INVOKABLE static bool sidePanel(double screenWidth) { return screenWidth >= 560; }
    Q_INVOKABLE static double panelWidth(double screenWidth);

    // ---- The picker.
    // A tap on a device row (ignored while busy or for an unknown id).
    Q_INVOKABLE void connectTo(const QString &id);
    QCoro::Task<> connectTask(CastTarget target);
    Q_INVOKABLE void stopCasting();
    QCoro::Task<> stopTask();
    // The session card's tap and its "Now playing" button.
    Q_INVOKABLE void openRemote();
    Q_INVOKABLE void chooseGoogleCastPicker();
    // The close button, a tap outside, Escape.
    Q_INVOKABLE void dismiss();
    // The view that showed the sheet went away: closes without a result,
    // unless a connection runs, which closes it when it ends.
    void viewGone();

    // ---- The session card.
    Q_INVOKABLE void rewind();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void dragVolume(double level);
    Q_INVOKABLE void releaseVolume(double level);

    // Closes once; later calls do nothing.
    void closeWith(std::optional<QString> result);
    bool isClosed() const { return m_closed; }
    // Waits until the sheet closed; what it closed with.
    QCoro::Task<std::optional<QString>> waitClosed();

signals:
    void changed();
    void closed();

private:
    CastService *cast() const;
    AppLocalizations texts() const;
    void update(const std::function<void()> &change);
    void seekBy(std::chrono::milliseconds delta);

    // What the view shows; signalled only when it changed.
    QVariantList snapshot() const;

    Options m_options;
    QVariantList m_shown;
    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    CastTransportExtras *m_extras = nullptr;
    std::shared_ptr<SignalLatch> m_closedLatch;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<double> m_dragValue;
    bool m_closed = false;
    bool m_viewGone = false;
    std::optional<QString> m_result;
};

// What the sheet's flow needs of the screen that opened it.
struct CastSheetContext {
    QPointer<PlaybackProvider> playback;
    QPointer<Texts> texts;
    QPointer<AppModalHost> modals;
    QPointer<AppScaffoldMessenger> messenger;
    // Shows the sheet in the player's overlay; false when there is no place.
    std::function<bool(CastDeviceSheet *)> present;
    // Minimises the player and opens the cast remote.
    std::function<QCoro::Task<>()> handOffToCastRemote;
    // The host's Chromecast picker is offered (AppCapabilities.chromecast).
    bool chromecastPicker = false;
    // The screen is still there; the session alone when unset.
    std::function<bool()> mounted;
};

// Starts discovery, shows the picker and acts on how it closed: the cast
// remote, a snack bar for a remembered target, or the wait for the receiver
// with its failure explained. Discovery is stopped on every path.
QCoro::Task<> showCastDeviceSheet(CastSheetContext context);
// The failure dialog on the root navigator; completes once it is closed.
QCoro::Task<> showCastErrorOnPlayer(AppModalHost &modals, AppLocalizations texts, QString message,
                                    const CastService &cast);

} // namespace kivo
