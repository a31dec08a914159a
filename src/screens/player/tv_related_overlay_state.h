#pragma once

#include "models/media_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class KivoRouter;
class PlaybackProvider;
class Texts;

// One row of the 10-foot player's title panels: artwork, title, subtitle.
QVariantMap tvTitleRow(const MediaItem &item, const QString &subtitle);

// The 10-foot player's "More like this" panel: titles like the one playing,
// the quick list at once and the fuller one when it arrives. A series opens
// its page over the panel; anything else plays and closes it.
class TvRelatedOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString title READ title CONSTANT)
    // {title, subtitle, art, live}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)

public:
    static constexpr int kLimit = 16;
    static constexpr double kPanelWidth = 440;

    // The fuller list of an item; the library's by default.
    using FullFetch = std::function<QCoro::Task<QList<MediaItem>>(MediaItem, int)>;

    TvRelatedOverlayState(PlaybackProvider &playback, KivoRouter *router, Texts *texts = nullptr,
                          QObject *parent = nullptr, FullFetch fetch = {});

    QString title() const;
    QVariantList rows() const;
    QString emptyText() const;
    double panelWidth() const { return kPanelWidth; }
    const QList<MediaItem> &suggestions() const { return m_suggestions; }
    std::optional<QString> suggestionsKey() const { return m_key; }
    bool shown() const { return !m_closed; }

    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    // Follows the playing item: a new one takes the quick list, then the full one.
    void warm();
    QCoro::Task<> fetchFull(MediaItem item);
    QCoro::Task<> play(MediaItem item);

    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    FullFetch m_fetch;
    std::optional<QString> m_key;
    QList<MediaItem> m_suggestions;
    bool m_closed = false;
};

} // namespace kivo
