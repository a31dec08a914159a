#pragma once

#include "screens/player/player_settings_panel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class FrameScheduler;
class PlaybackProvider;
class Texts;

struct TvPlayerSettingsOverlayOptions {
    // The root page may offer the speed row (the live screen passes whether
    // the channel can be shifted).
    bool allowSpeed = true;
    // The host plays through libmpv: the deinterlace row applies.
    bool deinterlace = true;
    Texts *texts = nullptr;
    // Opens the caption style screen; the row is left out without it.
    std::function<void()> onCaptionStyle;
    // Opens what plays in the external player; the row is left out without it.
    std::function<void()> onExternalPlayer;
    // Frames for the focus claim; the installed scheduler, else the scope's window.
    FrameScheduler *frames = nullptr;
};

// The 10-foot player's settings panel: a root list of settings, each showing
// its value, and a page of choices per setting. Rows carry their check mark
// and the one autofocus row; a choice calls the session and then closes the
// panel (or keeps it open, as the boost page does). Back on a sub-page
// returns to the root list; on the root list the host closes the panel.
class TvPlayerSettingsOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString page READ pageName NOTIFY changed)
    Q_PROPERTY(bool onRoot READ onRoot NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {key, icon, title, subtitle, selected, autofocus}; root rows open a page.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int autofocusIndex READ autofocusIndex NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The panel's width at the right edge of the picture.
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)
    // The panel's focus scope ("tvPlayerSettings"); the view sets it.
    Q_PROPERTY(QQuickItem *focusScope READ focusScope WRITE setFocusScope NOTIFY focusScopeChanged)

public:
    TvPlayerSettingsOverlayState(PlaybackProvider &playback, TvPlayerSettingsOverlayOptions options,
                                 QObject *parent = nullptr);
    ~TvPlayerSettingsOverlayState() override;

    struct Row {
        QString key;
        QString icon;
        QString title;
        QString subtitle;
        bool selected = false;
    };

    PlayerSettingsPage currentPage() const { return m_page; }
    QString pageName() const { return PlayerSettingsPageX::name(m_page); }
    bool onRoot() const { return m_page == PlayerSettingsPage::root; }
    QString title() const;
    QVariantList rows() const;
    const std::vector<Row> &rowList() const { return m_rows; }
    int autofocusIndex() const { return m_autofocus; }
    QString hint() const;
    QString footer() const { return QStringLiteral("\u2190 back   OK select"); }
    bool shown() const { return !m_closed; }
    static constexpr double kPanelWidth = 420;
    double panelWidth() const { return kPanelWidth; }
    QQuickItem *focusScope() const { return m_scope; }
    void setFocusScope(QQuickItem *scope);

    // The row of a page that carries the autofocus flag.
    static int autofocusIndexFor(int count, int current, int fallback = 0);
    // "0.50x", "1x": whole rates without decimals, others with two.
    static QString speedLabel(double rate);
    // The boost choice nearest to `boost`; of two equally near, the first.
    static int nearestBoostIndex(double boost);
    static constexpr std::array<int, 5> kBoosts{100, 150, 200, 250, 300};

    // On the root page answers false; otherwise opens the root page.
    Q_INVOKABLE bool handleBack();
    // The close icon: back a page, else close.
    Q_INVOKABLE void back();
    Q_INVOKABLE void openPage(const QString &page);
    void openPage(PlayerSettingsPage page);
    Q_INVOKABLE void select(int index);
    // Closes the panel (the host's onClose runs through `closed`).
    Q_INVOKABLE void close();

signals:
    void changed();
    void focusScopeChanged();
    // Emitted once, when the panel closes.
    void closed();

private:
    struct Action {
        enum class Close { afterAwait, atOnce, stay, none };
        std::function<QCoro::Task<bool>()> run;
        Close close = Close::afterAwait;
    };
    struct Built {
        std::vector<Row> rows;
        std::vector<Action> actions;
        int autofocus = 0;
    };
    AppLocalizations texts() const;
    void rebuild();
    Built buildRoot() const;
    Built buildPage() const;
    void addTrackChoices(Built &out) const;
    void addVideoChoices(Built &out) const;
    void addQualityChoices(Built &out) const;
    void addVersionChoices(Built &out) const;
    void addOptionChoices(Built &out) const;
    void addTimerChoices(Built &out) const;
    std::optional<MediaItem> liveQualityChannel() const;
    QStringList preferredLanguages() const;
    QCoro::Task<> runChoice(Action action);
    void claimFocus();
    void afterFrame(std::function<void()> step);

    QPointer<PlaybackProvider> m_playback;
    TvPlayerSettingsOverlayOptions m_options;
    PlayerSettingsPage m_page = PlayerSettingsPage::root;
    std::vector<Row> m_rows;
    std::vector<Action> m_actions;
    int m_autofocus = 0;
    bool m_closed = false;
    bool m_busy = false;
    QPointer<QQuickItem> m_scope;
    quint64 m_claim = 0;
};

} // namespace kivo
