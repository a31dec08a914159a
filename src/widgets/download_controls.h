#pragma once

#include "l10n/app_localizations.h"
#include "models/media_item.h"
#include "services/download/download_manager.h"
#include "widgets/media_action_services.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class Texts;

// The colour role of a download state; the view maps it to the theme.
enum class DownloadTone { none, accent, muted, warning };

// How a download state shows: colour, icon, label and the known progress.
struct DownloadPresentation {
    DownloadTone tone = DownloadTone::none;
    QString icon;
    QString label;
    // 0..1; none when no progress is known.
    std::optional<double> progress;
    bool operator==(const DownloadPresentation &) const = default;
};

// The look of a task's status (none for an item without a task).
DownloadPresentation downloadStatusPresentation(std::optional<DownloadStatus> status,
                                                const AppLocalizations &texts, double progress);

// Whether a download is offered for the item: never for live channels,
// series or local files; otherwise the queue's eligibility of its address.
bool isDownloadActionAvailable(const MediaItem &item);

// Clears the messenger's bars and shows the message; with `showView` the bar
// carries "View", which opens the downloads.
void showDownloadSnackBar(const UiContext &context, const QString &message, bool showView = true);

// Starts one download with its dialogs and feedback: a catch-up item through
// the padding dialog, the recording dialog or its clip; anything else after
// the edition pick. Refusals show "Download not available for this item".
QCoro::Task<> enqueueDownloadWithFeedback(UiContext context, MediaItem item);

// Runs a batch action that gives how many downloads it queued, then says so.
QCoro::Task<> enqueueDownloadsWithFeedback(UiContext context, std::function<QCoro::Task<int>()> action);

// The edition to download: the item itself when there is nothing to choose,
// the only edition of its family, or the one picked from the list; none when
// the picker was dismissed.
QCoro::Task<std::optional<MediaItem>> pickVodDownloadEdition(UiContext context, MediaItem item);

// What a press on a download control does for the task's status: open the
// downloads while queued or running, play the copy once completed, else
// start (or resume) the download through `onDownload` or the feedback flow.
QCoro::Task<> activateDownloadControl(UiContext context, MediaItem item,
                                      std::function<QCoro::Task<>()> onDownload = nullptr);

// The download seams of the item action sheet.
void installDownloadActionServices(MediaActionServices &services, QPointer<LibraryProvider> library,
                                   QPointer<Texts> texts);

// The edition picker's rows: one per edition, the one asked for highlighted.
class DownloadEditionChoice : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    struct Row {
        QString label;
        bool current = false;
    };
    enum Role { LabelRole = Qt::UserRole + 1, CurrentRole };

    DownloadEditionChoice(QString title, std::vector<Row> rows, QObject *parent = nullptr);
    static QUrl contentUrl();
    QString title() const { return m_title; }
    const std::vector<Row> &rows() const { return m_rows; }

    // Closes with the row's index.
    Q_INVOKABLE void pick(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    std::vector<Row> m_rows;
    std::function<void(const QVariant &)> m_closer;
};

// The download button of an item: it mirrors the item's task as the queue
// reports it and acts on it when pressed. Its key names the state, so the
// view replaces the button when a download starts, finishes or fails.
class DownloadStatusButtonModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tooltip READ tooltip WRITE setTooltip NOTIFY changed)
    Q_PROPERTY(bool showLabel READ showLabel WRITE setShowLabel NOTIFY changed)
    // DownloadTone: 0 none, 1 accent, 2 muted, 3 warning.
    Q_PROPERTY(int tone READ tone NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString identityKey READ identityKey NOTIFY changed)
    Q_PROPERTY(QString shownTooltip READ shownTooltip NOTIFY changed)

public:
    DownloadStatusButtonModel(UiContext context, MediaItem item, QObject *parent = nullptr);

    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip);
    bool showLabel() const { return m_showLabel; }
    void setShowLabel(bool on);
    int tone() const { return int(m_look.tone); }
    QString icon() const { return m_look.icon; }
    QString label() const { return m_look.label; }
    bool downloading() const { return m_status == DownloadStatus::downloading; }
    bool hasProgress() const { return m_look.progress.has_value(); }
    double progress() const { return m_look.progress.value_or(0); }
    QString identityKey() const;
    QString shownTooltip() const;
    std::optional<DownloadStatus> status() const { return m_status; }

    // Runs instead of the feedback flow when a download is to start.
    std::function<QCoro::Task<>()> onDownload;
    Q_INVOKABLE void activate();

signals:
    void changed();

private:
    void refresh();

    UiContext m_context;
    MediaItem m_item;
    QString m_tooltip;
    bool m_showLabel = false;
    std::optional<DownloadStatus> m_status;
    DownloadPresentation m_look;
};

} // namespace kivo
