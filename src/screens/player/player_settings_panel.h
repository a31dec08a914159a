#pragma once

#include "models/media_item.h"
#include "models/record_labels.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class CaptionStyleProvider;
class PlaybackProvider;
class Texts;

// The pages of the player settings panel, in dispatch order.
enum class PlayerSettingsPage { root, audio, subs, video, quality, msQuality, versions, speed, sleep, scrub, boost, aspect, deinterlace };

namespace PlayerSettingsPageX {
// "PlayerSettingsPage." and the value's name.
QString toString(PlayerSettingsPage page);
QString name(PlayerSettingsPage page);
std::optional<PlayerSettingsPage> fromName(const QString &name);
} // namespace PlayerSettingsPageX

// The page's title; `tv` for the 10-foot overlay.
QString playerSettingsPageTitle(PlayerSettingsPage page, const AppLocalizations &texts, bool tv = false);
// The label of a video choice: "Auto", "Off", else its height label
// ("1080p", or "1088p" when compact), its title and its bitrate in kbps,
// joined with " · "; "Track <id>" when it has none of them.
QString playerVideoTrackLabel(const QString &id, const QString &title, int height, qint64 bitrate,
                              const AppLocalizations &texts, bool compact = false);
// A film edition's label: its quality tier and the languages it carries,
// joined with " · "; empty when it has neither.
QString playerEditionLabel(const MediaItem &edition, const QStringList &preferredLangs);
// The record labels (aspect, deinterlace, scrub modes) in the texts' language.
RecordLabels playerRecordLabels(const AppLocalizations &texts);
// The live channel whose quality variants the settings panels offer: the
// tuned channel, else the session's item when it is live or catch-up.
std::optional<MediaItem> playerLiveQualityChannel(PlaybackProvider *playback);
// The content languages the user chose, else the interface's language.
QStringList playerPreferredLanguages(PlaybackProvider *playback, Texts *texts);
// The side panel's width for a screen width.
double playerOverlayPanelWidth(double width);
// Screens at least this wide get the side panel, narrower ones the bottom sheet.
inline constexpr double kPlayerOverlaySideMinWidth = 560;

struct PlayerSettingsPanelOptions {
    // The item the player screen opened; used while the session has none.
    MediaItem item;
    bool desktop = true;
    std::function<void()> onLockControls;
    // Opens the caption style screen; its row shows the provider's preset.
    std::function<void()> onCaptionStyle;
    QPointer<CaptionStyleProvider> captionStyle;
    // Hands the stream playing to another program; none: no such row.
    std::function<void()> onExternalPlayer;
    // Shows the keyboard shortcuts (the desktop layout); none: no such row.
    std::function<void()> onShowShortcuts;
    // The host plays through libmpv: the deinterlace row applies.
    bool deinterlace = true;
    Texts *texts = nullptr;
};

// The player's settings panel: a root page of the settings that apply to the
// session and a page of choices per setting. It keeps no setting of its own:
// a choice calls the session, then closes the panel.
class PlayerSettingsPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page READ pageName NOTIFY changed)
    Q_PROPERTY(bool onRoot READ onRoot NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Root rows: {key, icon, label, value}; the value is empty when absent.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Choice rows of a sub-page: {label, subtitle, selected}.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
    // Help shown above a sub-page's choices; empty when the page has none.
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString backTip READ backTip NOTIFY changed)
    Q_PROPERTY(QString closeTip READ closeTip NOTIFY changed)
    // The live quality page's remember-for-this-channel switch.
    Q_PROPERTY(bool showRemember READ showRemember NOTIFY changed)
    Q_PROPERTY(bool rememberQuality READ rememberQuality WRITE setRememberQuality NOTIFY changed)
    Q_PROPERTY(QString rememberLabel READ rememberLabel NOTIFY changed)
    // The volume boost page: the slider's value (100..300) and its texts.
    Q_PROPERTY(bool boostPage READ boostPage NOTIFY changed)
    Q_PROPERTY(double boostValue READ boostValue NOTIFY changed)
    Q_PROPERTY(QString boostText READ boostText NOTIFY changed)
    Q_PROPERTY(QString boostHint READ boostHint NOTIFY changed)
    Q_PROPERTY(QString boostOffText READ boostOffText NOTIFY changed)
    Q_PROPERTY(QString boostMaxText READ boostMaxText NOTIFY changed)

public:
    PlayerSettingsPanel(PlaybackProvider &playback, PlayerSettingsPanelOptions options, QObject *parent = nullptr);

    PlayerSettingsPage currentPage() const { return m_page; }
    QString pageName() const { return PlayerSettingsPageX::name(m_page); }
    bool onRoot() const { return m_page == PlayerSettingsPage::root; }
    QString title() const;
    QVariantList rows() const { return m_rows; }
    QVariantList choices() const { return m_choices; }
    QString hint() const;
    bool busy() const { return m_busy; }
    bool isClosed() const { return m_closed; }
    QString backTip() const;
    QString closeTip() const;
    bool showRemember() const { return m_page == PlayerSettingsPage::quality; }
    bool rememberQuality() const { return m_rememberQuality; }
    void setRememberQuality(bool on);
    QString rememberLabel() const;
    bool boostPage() const { return m_page == PlayerSettingsPage::boost; }
    double boostValue() const;
    QString boostText() const;
    QString boostHint() const;
    QString boostOffText() const;
    QString boostMaxText() const;
    // The boost slider moved: the session applies it at once.
    Q_INVOKABLE void setBoost(double percent);

    // The volume boost as the root row and the boost page show it.
    static QString boostLabel(double boost, const AppLocalizations &texts);
    // Whole minutes left of a sleep timer, rounded up, 1..999.
    static int sleepMinutesLeft(std::chrono::milliseconds remaining);
    // "1x", "0.75x": the rate in its shortest form.
    static QString rateLabel(double rate);
    static constexpr std::array<double, 8> kSpeeds{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};
    static constexpr std::array<int, 5> kSleepMinutes{15, 20, 30, 45, 60};

    Q_INVOKABLE static double panelWidth(double screenWidth) { return playerOverlayPanelWidth(screenWidth); }
    Q_INVOKABLE static bool sidePanel(double screenWidth) { return screenWidth >= kPlayerOverlaySideMinWidth; }

    // Moves to a page by its name.
    Q_INVOKABLE void go(const QString &page);
    // The back button: to the root page.
    Q_INVOKABLE void goRoot();
    // A pop request (back key, Escape, a tap outside): refused on a sub-page,
    // which moves to the root page instead; on the root page it closes.
    Q_INVOKABLE void popRequested();
    Q_INVOKABLE void close();
    Q_INVOKABLE void tapRow(const QString &key);
    Q_INVOKABLE void tapChoice(int index);

signals:
    void changed();
    // Emitted once, when the panel closes.
    void closed();

private:
    struct Choice {
        QString label;
        QString subtitle;
        bool selected = false;
        std::function<QCoro::Task<>()> apply;
    };
    AppLocalizations texts() const;
    // The content languages the user chose, else the interface's language.
    QStringList preferredLanguages() const;
    void rebuild();
    QVariantList buildRows() const;
    std::vector<Choice> buildChoices() const;
    void addOptionChoices(std::vector<Choice> &out) const;
    void addLiveQualityChoices(std::vector<Choice> &out) const;
    // The live channel whose quality variants the panel offers, or none.
    std::optional<MediaItem> liveQualityChannel() const;
    // The address playing, else the current item's, else the opened item's.
    QString playingUrl() const;
    QCoro::Task<> applyChoice(std::function<QCoro::Task<>()> apply);
    void afterClose(const std::function<void()> &action);

    QPointer<PlaybackProvider> m_playback;
    PlayerSettingsPanelOptions m_options;
    PlayerSettingsPage m_page = PlayerSettingsPage::root;
    QVariantList m_rows;
    QVariantList m_choices;
    std::vector<Choice> m_choiceActions;
    bool m_busy = false;
    bool m_closed = false;
    bool m_rememberQuality = false;
};

} // namespace kivo
