#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class CastService;
class CastTransportExtras;
class KivoRouter;
class LibraryProvider;
class PlaybackProvider;
class Texts;

// The remote control of "/cast" while the current item plays on a cast
// receiver: titles and receiver, seeking, ±10 s jumps, play and pause, the
// receiver's volume where it has one, and two ways out (minimise, which
// keeps the cast, and stop casting). It leaves by itself once nothing is
// cast, and each screen leaves once.
class CastRemoteScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The speed picker's host.
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    // The speed and episode buttons under the transport.
    Q_PROPERTY(QObject *extras READ extrasObject CONSTANT)
    Q_PROPERTY(bool castActive READ castActive NOTIFY changed)
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)
    Q_PROPERTY(QString castingToText READ castingToText NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(double positionMs READ positionMsValue NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMsValue NOTIFY changed)
    Q_PROPERTY(double seekFraction READ seekFraction NOTIFY changed)
    Q_PROPERTY(bool seekEnabled READ seekEnabled NOTIFY changed)
    Q_PROPERTY(bool seekDragging READ seekDragging NOTIFY changed)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
    Q_PROPERTY(bool volumeVisible READ volumeVisible NOTIFY changed)
    Q_PROPERTY(double volumeValue READ volumeValue NOTIFY changed)
    Q_PROPERTY(bool leaving READ leaving NOTIFY changed)

public:
    using ms = std::chrono::milliseconds;
    static constexpr ms kJump{10000};

    explicit CastRemoteScreenModel(QObject *parent = nullptr);
    ~CastRemoteScreenModel() override;

    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    QObject *extrasObject() const;
    CastTransportExtras &extras() const { return *m_extras; }

    bool castActive() const;
    bool hasItem() const;
    bool live() const;
    QString title() const;
    QString subtitle() const;
    QString posterUrl() const;
    QString castingToText() const;
    bool playing() const;
    bool buffering() const;
    // While the seek slider is dragged, the dragged position; otherwise the
    // receiver's while casting, else the engine's.
    ms position() const;
    ms duration() const;
    double positionMsValue() const { return double(position().count()); }
    double durationMsValue() const { return double(duration().count()); }
    // The position as a fraction of the duration, 0 when that is 0.
    double seekFraction() const;
    bool seekEnabled() const { return duration() > ms(0); }
    bool seekDragging() const { return m_seekDrag.has_value(); }
    QString positionLabel() const;
    QString durationLabel() const;
    // Only Chromecast receivers have a volume here.
    bool volumeVisible() const;
    double volumeValue() const;
    bool leaving() const { return m_leaving; }

    // After the first frame: asks the receiver for its volume, and leaves
    // when nothing is cast.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dragSeek(double fraction);
    Q_INVOKABLE void releaseSeek(double fraction);
    Q_INVOKABLE void rewind();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void dragVolume(double level);
    Q_INVOKABLE void releaseVolume(double level);
    // Minimise and the back key: the cast goes on.
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void stopCasting();

    // The target of a jump by `delta` from the position, not below 0 nor,
    // when the duration is known, past it.
    ms jumpTarget(ms delta) const;
    QCoro::Task<> jumpTask(ms delta);
    QCoro::Task<> releaseSeekTask(double fraction);
    QCoro::Task<> releaseVolumeTask(double level);
    QCoro::Task<> leaveTask(bool stopCast);

signals:
    void wiringChanged();
    void changed();

private:
    CastService *cast() const;
    void onChanged();
    void scheduleAutoLeaveCheck();
    bool nothingCast() const;

    QPointer<PlaybackProvider> m_playback;
    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<AppModalHost> m_modals;
    CastTransportExtras *m_extras = nullptr;
    std::optional<double> m_seekDrag;
    std::optional<double> m_volumeDrag;
    bool m_leaving = false;
    bool m_started = false;
    bool m_checkPending = false;
};

} // namespace kivo
