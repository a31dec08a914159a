#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class KivoRouter;
class PlaybackProvider;
class Texts;

// The 10-foot player's library search panel: text typed on the paired phone
// searches the local library; a series opens its page over the panel,
// anything else plays and closes it. The phone remote opens once on its
// own; after that only the phone button opens it again.
class TvLibrarySearchOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    // {title, subtitle, art, live}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString phoneLabel READ phoneLabel CONSTANT)
    Q_PROPERTY(bool phoneButton READ phoneButton CONSTANT)
    Q_PROPERTY(bool phoneAutofocus READ phoneAutofocus NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)

public:
    static constexpr int kLimit = 40;
    static constexpr double kPanelWidth = 440;

    // `phoneRemote`: whether the phone-remote entry is available.
    TvLibrarySearchOverlayState(PlaybackProvider &playback, KivoRouter *router, bool phoneRemote,
                                Texts *texts = nullptr, QObject *parent = nullptr);

    QString title() const;
    QString query() const { return m_query; }
    bool searching() const { return m_searching; }
    QVariantList rows() const;
    QString emptyText() const;
    QString phoneLabel() const;
    bool phoneButton() const { return m_phoneRemote; }
    bool phoneAutofocus() const { return m_results.empty() && !m_searching; }
    double panelWidth() const { return kPanelWidth; }
    const std::vector<MediaItem> &results() const { return m_results; }
    bool remoteOpened() const { return m_remoteOpened; }
    bool shown() const { return !m_closed; }

    // After the panel's first frame: opens the phone remote once.
    Q_INVOKABLE void start();
    // The phone button: opens the phone remote again.
    Q_INVOKABLE void reopenRemote();
    // Text from the phone.
    Q_INVOKABLE void runSearch(const QString &text);
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();
    // The view opens the phone remote, passing its searches to runSearch.
    void remoteWanted();

private:
    void openRemote();
    QCoro::Task<> search(QString text, int generation);
    QCoro::Task<> play(MediaItem item);

    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    bool m_phoneRemote = false;
    QString m_query;
    std::vector<MediaItem> m_results;
    bool m_searching = false;
    bool m_remoteOpened = false;
    bool m_started = false;
    bool m_closed = false;
    // Raised by every query: only the newest one's answer lands.
    int m_generation = 0;
};

} // namespace kivo
