#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class EpgGuideGridModel;
class Texts;

struct TvLiveGuideOverlayOptions {
    // The channels of the live screen's section, in its order.
    std::vector<MediaItem> channels;
    // The channel the grid marks; none marks no row.
    std::optional<MediaItem> currentChannel;
    std::function<void(const MediaItem &)> onTune;
    std::function<void(const MediaItem &, const EpgProgram &)> onCatchup;
    std::function<void()> onClose;
    // Loads the next page of channels; left empty when the section does not page.
    std::function<void()> onLoadMore;
    Texts *texts = nullptr;
};

// The guide grid over the whole live TV screen: it hands the channels and
// the owner's callbacks to the grid it wraps, and keeps the grid's list in
// step as pages arrive. Playback goes on underneath.
class TvLiveGuideOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString markedChannelId READ markedChannelId NOTIFY changed)
    Q_PROPERTY(bool pages READ pages CONSTANT)

public:
    explicit TvLiveGuideOverlayState(TvLiveGuideOverlayOptions options, QObject *parent = nullptr);

    QString title() const;
    QString hint() const;
    QString closeLabel() const;
    // The current channel's id, its stream id when it has none; empty without one.
    QString markedChannelId() const;
    bool pages() const { return bool(m_options.onLoadMore); }
    const std::vector<MediaItem> &channels() const { return m_options.channels; }
    EpgGuideGridModel *grid() const;

    // Wires the grid the view holds: its list, its TV flag, the marked
    // channel and the callbacks.
    Q_INVOKABLE void attach(QObject *grid);
    // A new page of the section (or a new list): the grid follows.
    void setChannels(std::vector<MediaItem> channels);
    void setCurrentChannel(std::optional<MediaItem> channel);
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    TvLiveGuideOverlayOptions m_options;
    QPointer<EpgGuideGridModel> m_grid;
    bool m_closed = false;
};

} // namespace kivo
