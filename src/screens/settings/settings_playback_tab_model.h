#pragma once

#include "models/playback_preferences.h"
#include "models/track_language_settings.h"
#include "platform/kivo_host.h"
#include "screens/settings/settings_choice_sheet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;
class KivoRouter;
class LibraryProvider;
class PlaybackProvider;
class Texts;

// The Playback tab of "/settings/playback": skipping, downloads and catch-up
// padding, media-server and live quality, track languages, captions, the
// decoder and deinterlacing, the cast fallback. It holds nothing of its own:
// every value comes from the profile's library or the player, and every
// change goes back through one of their operations.
//
// The page's values change only when one of them does (pageChanged); the
// switches' booleans have their own signal (switchesChanged). Other
// notifications of the library or the player reach neither.
class SettingsPlaybackTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)

    Q_PROPERTY(QString mediaServerQualityLabel READ mediaServerQualityLabel NOTIFY pageChanged)
    Q_PROPERTY(QString liveQualityLabel READ liveQualityLabel NOTIFY pageChanged)
    Q_PROPERTY(QString subtitleSummary READ subtitleSummary NOTIFY pageChanged)
    Q_PROPERTY(QString audioSummary READ audioSummary NOTIFY pageChanged)
    Q_PROPERTY(QString deinterlaceLabel READ deinterlaceLabel NOTIFY pageChanged)
    // The deinterlace row and its help: not on the Tizen and webOS hosts.
    Q_PROPERTY(bool showDeinterlace READ showDeinterlace NOTIFY wiringChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The Wi-Fi switch: only in the TV layout.
    Q_PROPERTY(bool showWifiOnly READ showWifiOnly NOTIFY wiringChanged)
    // The episodes-ahead selector shows while download ahead is on.
    Q_PROPERTY(bool downloadAhead READ downloadAhead NOTIFY pageChanged)
    Q_PROPERTY(QStringList aheadCountLabels READ aheadCountLabels CONSTANT)
    // The selected segment, or -1 when the stored count is none of the choices.
    Q_PROPERTY(int aheadCountIndex READ aheadCountIndex NOTIFY pageChanged)
    // The paddings in whole minutes, within 0..15.
    Q_PROPERTY(int padBeforeMinutes READ padBeforeMinutes NOTIFY pageChanged)
    Q_PROPERTY(int padAfterMinutes READ padAfterMinutes NOTIFY pageChanged)
    Q_PROPERTY(QString padBeforeText READ padBeforeText NOTIFY pageChanged)
    Q_PROPERTY(QString padAfterText READ padAfterText NOTIFY pageChanged)
    // Each switch's boolean by its key (see kSwitchKeys).
    Q_PROPERTY(QVariantMap switches READ switches NOTIFY switchesChanged)
    // The decoder switch's subtitle, which follows its stored value.
    Q_PROPERTY(QString decoderSubtitle READ decoderSubtitle NOTIFY switchesChanged)

public:
    static constexpr int kMaxPadMinutes = 15;
    // The choices of the episodes-ahead selector, in order.
    static const QList<int> &aheadCountChoices();
    static const QStringList &switchKeys();

    explicit SettingsPlaybackTabModel(QObject *parent = nullptr);
    ~SettingsPlaybackTabModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    // The build's host and the process's layout unless set (tests).
    void setHostKind(KivoHostKind host);
    void setDesktopUi(bool desktop);

    QString mediaServerQualityLabel() const;
    QString liveQualityLabel() const;
    QString subtitleSummary() const;
    QString audioSummary() const;
    QString deinterlaceLabel() const;
    bool showDeinterlace() const;
    bool showWifiOnly() const;
    static bool tvShell();
    bool downloadAhead() const;
    static QStringList aheadCountLabels();
    int aheadCountIndex() const;
    int padBeforeMinutes() const;
    int padAfterMinutes() const;
    QString padBeforeText() const;
    QString padAfterText() const;
    QVariantMap switches() const;
    QString decoderSubtitle() const;

    // A switch row's change: writes the one field through the library.
    Q_INVOKABLE void setSwitch(const QString &key, bool value);
    // A segment of the episodes-ahead selector; the write is not waited for.
    Q_INVOKABLE void chooseAheadCount(int index);
    // A minute stepper's button: from the shown value, one minute down or up.
    Q_INVOKABLE void stepPadding(bool before, int delta);
    Q_INVOKABLE void pickMediaServerQuality();
    Q_INVOKABLE void pickLiveQualityMode();
    Q_INVOKABLE void pickSubtitleLanguage();
    Q_INVOKABLE void pickAudioMode();
    Q_INVOKABLE void pickDeinterlaceMode();
    Q_INVOKABLE void openCaptionStyle();
    Q_INVOKABLE void openDownloads();

    // The same, awaitable by tests; each ends once its write was handed on.
    QCoro::Task<> setSwitchTask(QString key, bool value);
    QCoro::Task<> stepPaddingTask(bool before, int delta);
    QCoro::Task<> pickMediaServerQualityTask();
    QCoro::Task<> pickLiveQualityModeTask();
    QCoro::Task<> pickSubtitleLanguageTask();
    QCoro::Task<> pickAudioModeTask();
    QCoro::Task<> pickDeinterlaceModeTask();

    // The summaries, from the settings and the device's language.
    static QString subtitleSummaryOf(const AppLocalizations &t, const QString &subtitleLanguage);
    static QString audioSummaryOf(const AppLocalizations &t, const TrackLanguageSettings &settings);
    static QString liveQualityLabelOf(const AppLocalizations &t, LiveQualityMode mode);
    static QString deinterlaceLabelOf(const AppLocalizations &t, VideoDeinterlaceMode mode);
    // The shown value of a padding: whole minutes within 0..15.
    static int shownPadMinutes(std::chrono::minutes padding);
    // The selector's segment for a stored count, or -1.
    static int aheadCountIndexOf(int storedCount);

signals:
    void wiringChanged();
    void pageChanged();
    void switchesChanged();

private:
    // What the page shows; compared to decide whether it changed.
    struct PageValues {
        MediaServerStreamQuality quality = MediaServerStreamQuality::original;
        LiveQualityMode liveMode = LiveQualityMode::automatic;
        QString subtitleLanguage;
        AudioTrackMode audioMode = AudioTrackMode::original;
        QString audioLanguage;
        VideoDeinterlaceMode deinterlace = VideoDeinterlaceMode::automatic;
        bool downloadAhead = false;
        int aheadCount = 0;
        qint64 padBefore = 0;
        qint64 padAfter = 0;
        bool castFallback = false;
        bool operator==(const PageValues &) const = default;
    };
    PageValues pageValues() const;
    QVariantMap switchValues() const;
    void refresh();
    AppLocalizations table() const;
    QCoro::Task<std::optional<int>> pick(QString title, std::vector<SettingsChoiceSheet::Row> rows);

    QPointer<LibraryProvider> m_library;
    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    QPointer<KivoRouter> m_router;
    QPointer<AppModalHost> m_modals;
    std::optional<KivoHostKind> m_host;
    std::optional<bool> m_desktopUi;
    PageValues m_page;
    QVariantMap m_switches;
};

} // namespace kivo
