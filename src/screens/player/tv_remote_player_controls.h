#pragma once

#include "models/media_segment.h"
#include "screens/player/tv_player_controls_state.h"

#include <QString>
#include <functional>
#include <optional>

namespace kivo {

enum class TvVodPanel { none, settings, episodes, related, search };
// "_VodPanel.settings" and so on.
QString tvVodPanelName(TvVodPanel panel);

// The side panels as the player screen holds them.
struct TvVodPanelHost {
    std::function<TvVodPanel()> current;
    std::function<void(TvVodPanel)> open;
    // Back while a panel shows: a sub-page steps back, else the panel closes.
    std::function<void()> back;
};

// The up-next card, where one is shown; without hooks no card ever shows.
struct TvVodUpNextHooks {
    std::function<bool()> shown;
    std::function<void()> dismiss;
    // Every playhead report, and when the item changes.
    std::function<void()> sync;
    std::function<void()> reset;
};

struct TvRemotePlayerControlsOptions : TvPlayerControlsOptions {
    // Skip segments of an item; none: no skip button.
    std::function<QCoro::Task<std::optional<MediaSegmentBundle>>(MediaItem)> segmentsFor;
    // P opens the library search.
    bool phoneRemoteEntry = false;
    TvVodPanelHost panels;
};

// The TV shell's remote controls of on-demand playback: the chrome shows on
// any key and hides after 4 s, seeks grow 10, 20, 40, 80, 120 s within a
// burst, Select opens quick access over the action row, keys open the side
// panels, S skips a skippable ad or the active segment, and Back walks down
// one layer at a time: panel, up-next card, chrome, then the player.
class TvRemotePlayerControlsState : public TvPlayerControlsState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY segmentChanged)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY chromeChanged)
    Q_PROPERTY(bool upNextShown READ upNextShown NOTIFY chromeChanged)
    // The episodes, related or search panel shows at the left edge.
    Q_PROPERTY(bool leftPanelOpen READ leftPanelOpen NOTIFY chromeChanged)
    Q_PROPERTY(bool isEpisode READ isEpisode NOTIFY transportChanged)
    Q_PROPERTY(bool searchOffered READ searchOffered CONSTANT)

public:
    TvRemotePlayerControlsState(PlaybackProvider &playback, TvRemotePlayerControlsOptions options,
                                QObject *parent = nullptr);
    ~TvRemotePlayerControlsState() override;

    static TvVodBackAction backAction(bool panelOpen, bool upNextShown, bool chromeVisible, bool quickAccess);

    bool handleKey(int key, bool autoRepeat) override;
    bool consumeBack() override;

    void setUpNext(TvVodUpNextHooks hooks) { m_upNext = std::move(hooks); }
    // The card showed or went: no hide timer runs while it shows.
    void upNextChanged();
    // The host opened or closed a panel.
    void panelChanged();

    TvVodPanel panel() const;
    bool panelOpen() const { return panel() != TvVodPanel::none; }
    bool leftPanelOpen() const { return panelOpen() && panel() != TvVodPanel::settings; }
    bool upNextShown() const { return m_upNext.shown && m_upNext.shown(); }
    bool isEpisode() const { return currentItem().isEpisode(); }
    bool searchOffered() const { return m_remote.phoneRemoteEntry; }
    const std::optional<MediaSegment> &activeSegment() const { return m_activeSegment; }
    QString skipLabel() const;

    Q_INVOKABLE void openPanelNamed(const QString &name);
    Q_INVOKABLE void skipSegmentNow();
    void openPanel(TvVodPanel panel);
    QCoro::Task<> skipActiveSegment();
    QCoro::Task<> loadSegments();
    void onPosition(ms position);

signals:
    void segmentChanged();

protected:
    bool hideAllowed() const override;
    void onSessionChanged() override;

private:
    TvRemotePlayerControlsOptions m_remote;
    TvVodUpNextHooks m_upNext;
    QString m_itemId;
    std::optional<MediaSegmentBundle> m_segments;
    std::optional<MediaSegment> m_activeSegment;
    bool m_autoSkipDone = false;
    std::optional<ms> m_lastPosition;
    // Counts segment loads; an older load's answer is dropped.
    int m_segmentsRequest = 0;
};

} // namespace kivo
