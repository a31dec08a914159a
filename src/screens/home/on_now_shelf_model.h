#pragma once

#include "core/date_time.h"
#include "models/epg_program.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// What a now-on card shows of a channel and the programme airing on it.
struct NowOnCardFacts {
    // 0 when the programme is not airing, else the elapsed fraction.
    double progress = 0;
    // The programme's picture, else the channel's artwork.
    QString pictureUrl;
    QString logoUrl;
    // The channel group and the programme description, each when not blank.
    QString metaLine;
    bool operator==(const NowOnCardFacts &) const = default;
};
NowOnCardFacts nowOnCardFacts(const MediaItem &channel, const EpgProgram &programme, const DateTime &now);

// The home screen's on-now row: one card per channel with a programme on
// the air, capped at the home screen's tiles per shelf. Each card plays its
// channel live, and from the programme's start while a catch-up item is
// held: the quick answer first, corrected once by the full lookup (again
// whenever the card's channel or programme changes).
class OnNowShelfModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The most cards shown: the home screen's tiles per shelf.
    Q_PROPERTY(int tileCap READ tileCap WRITE setTileCap NOTIFY tileCapChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool desktopUi READ desktopUi CONSTANT)
    Q_PROPERTY(double cardWidth READ cardWidth CONSTANT)
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)

public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        ChannelLabelRole,
        TitleRole,
        MetaLineRole,
        PictureUrlRole,
        LogoUrlRole,
        ProgressRole,
        CanStartOverRole,
    };
    using CatchupLookup = std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem, EpgProgram)>;
    // Entries asked of the guide.
    static constexpr int kEntryLimit = 24;

    explicit OnNowShelfModel(QObject *parent = nullptr);
    ~OnNowShelfModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    int tileCap() const { return m_tileCap; }
    void setTileCap(int cap);
    int count() const { return int(m_cards.size()); }
    bool tvShell() const;
    bool desktopUi() const;
    double cardWidth() const { return 248; }
    double rowHeight() const { return 210; }

    // The full catch-up lookup; the library guide's when unset.
    void setCatchupLookup(CatchupLookup lookup) { m_lookup = std::move(lookup); }
    // How a channel is played live; openLivePlayback when unset.
    void setPlayLive(std::function<void(MediaItem)> play) { m_playLive = std::move(play); }

    // The catch-up item a card holds.
    std::optional<MediaItem> catchupItemAt(int row) const;
    std::optional<MediaItem> channelAt(int row) const;

    // Reads the guide's on-now entries again.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void playLive(int row);
    // Pushes "/player" with the held catch-up item; nothing without one.
    Q_INVOKABLE void playFromStart(int row);
    // The card's action list, beside `anchor` (a global position) when given.
    Q_INVOKABLE void showMenu(QObject *from, int row, const QVariant &anchor, QSizeF screen);
    // The header's action: the live TV branch.
    Q_INVOKABLE void openTv();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void tileCapChanged();
    void countChanged();

private:
    struct Card {
        MediaItem channel;
        EpgProgram programme;
        MediaItem shown;
        QString label;
        NowOnCardFacts facts;
        std::optional<MediaItem> catchup;
        // Bumped whenever the card's channel or programme changes.
        quint64 generation = 0;
    };
    Card cardFor(const MediaItem &channel, const EpgProgram &programme, const DateTime &now);
    QCoro::Task<> hydrateCatchup(int row, quint64 generation, MediaItem channel, EpgProgram programme);

    QPointer<LibraryProvider> m_library;
    QPointer<ItemActions> m_actions;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    int m_tileCap = 18;
    std::vector<Card> m_cards;
    quint64 m_generations = 0;
    CatchupLookup m_lookup;
    std::function<void(MediaItem)> m_playLive;
};

} // namespace kivo
