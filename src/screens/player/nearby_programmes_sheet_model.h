#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"
#include "screens/player/now_playing_banner.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>
#include <vector>

namespace kivo {

class Clock;
class LibraryProvider;
class Texts;

struct NearbyProgrammesSheetModelOptions {
    // The system clock when null.
    const Clock *clock = nullptr;
    Texts *texts = nullptr;
    // A programme row was picked; the sheet has closed already.
    std::function<void(EpgProgram)> onPick;
};

// The programmes before and after the one airing on the channel, grouped by
// day, over the full-screen player. One row per day header or programme;
// worked out again whenever the library changes (the guide arriving).
class NearbyProgrammesSheetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player controls")
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Shown instead of the rows while there are none.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // The row of the programme airing now, else of the last one that started; -1 without rows.
    Q_PROPERTY(int currentRow READ currentRow NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,
        TextRole,
        SpacedRole,
        // "airing", "past" or "future".
        StateRole,
        ChipRole,
        SubtitleRole,
        // "live", "catchup", "upcoming" or "".
        IconRole,
    };

    NearbyProgrammesSheetModel(LibraryProvider &library, MediaItem channel, NearbyProgrammesSheetModelOptions options,
                          QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const MediaItem &channel() const { return m_channel; }
    const std::vector<NearbyProgrammes::Row> &rows() const { return m_rows; }
    // How many programmes before the airing one the sheet asks the guide for.
    int earlierCount() const { return m_earlier; }
    QString channelTitle() const { return m_title; }
    QString hint() const;
    bool loading() const { return m_loading; }
    QString emptyText() const;
    int currentRow() const { return m_currentRow; }
    bool isOpen() const { return !m_closed; }

    // Closes the sheet and hands the row's programme on; a header does nothing.
    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void close();
    // Works the rows out again (the library calls it through its change signal).
    void rebuild();
    // The opener's own guide fetch runs: the sheet shows that it loads, also
    // while the fetch reads the stored guide before it asks the source.
    void setFetching(bool fetching);

signals:
    void changed();
    void closed();

private:
    AppLocalizations texts() const;

    QPointer<LibraryProvider> m_library;
    MediaItem m_channel;
    NearbyProgrammesSheetModelOptions m_options;
    std::vector<NearbyProgrammes::Row> m_rows;
    QString m_title;
    int m_earlier = 8;
    int m_currentRow = -1;
    bool m_loading = false;
    bool m_fetching = false;
    bool m_closed = false;
};

} // namespace kivo
