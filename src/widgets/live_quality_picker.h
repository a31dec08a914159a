#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The rows of a live quality choice: one per variant, in list order. The
// prompt form asks once on the way to playback; the sheet form marks the
// variant in use and carries the "remember" switch.
class LiveQualityChoices : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool sheet READ sheet CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString rememberLabel READ rememberLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY rememberChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole, CatchupRole, InUseRole };
    enum class Form { prompt, sheet };

    struct Row {
        MediaItem variant;
        QString detail;
    };

    LiveQualityChoices(Form form, QString heading, const AppLocalizations &texts, std::vector<Row> rows,
                       std::optional<QString> inUseId, QObject *parent = nullptr);

    bool sheet() const { return m_form == Form::sheet; }
    QString heading() const { return m_heading; }
    QString hint() const { return m_hint; }
    QString rememberLabel() const { return m_rememberLabel; }
    QString cancelLabel() const { return m_cancelLabel; }
    bool remember() const { return m_remember; }
    void setRemember(bool on);
    const std::vector<Row> &rows() const { return m_rows; }

    // Closes with the row's variant; rows out of range are ignored.
    Q_INVOKABLE void choose(int row);
    // Closes with nothing.
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rememberChanged();

private:
    Form m_form;
    QString m_heading;
    QString m_hint;
    QString m_rememberLabel;
    QString m_cancelLabel;
    std::vector<Row> m_rows;
    std::optional<QString> m_inUseId;
    bool m_remember = false;
    std::function<void(const QVariant &)> m_closer;
};

namespace LiveQualityPicker {
QUrl promptUrl();
QUrl sheetUrl();
} // namespace LiveQualityPicker

// On the way to live playback: with the profile's mode `ask` and no saved
// choice for the family, asks once and saves the answer for the family;
// otherwise resolves the variant silently. Never answers nothing.
QCoro::Task<MediaItem> promptLiveQualityIfNeeded(UiContext context, MediaItem channel);

// As promptLiveQualityIfNeeded, and whether the channel it gives is resolved
// (the variant the family's saved and session qualities pick): an open then
// plays it as it is, so the request resolves it once.
struct PromptedLiveChannel {
    MediaItem channel;
    bool resolved = false;
};
QCoro::Task<PromptedLiveChannel> promptLiveChannel(UiContext context, MediaItem channel);

// The explicit quality sheet: the chosen variant, applied to this run of the
// app (or saved for the family with "remember" on); nothing when there was
// nothing to choose or the sheet was dismissed.
QCoro::Task<std::optional<MediaItem>> showLiveQualityPicker(MediaItem channel, UiContext context);

} // namespace kivo
