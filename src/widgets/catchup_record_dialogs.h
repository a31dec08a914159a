#pragma once

#include "core/date_time.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "services/download/catchup_windows.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Clock;

// The recording dialog of a channel's archive: where the window ends, how
// long it is and what the download is called. The window that will really
// be fetched is shown again at every change.
class CatchupRecordDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dialogTitle READ dialogTitle CONSTANT)
    Q_PROPERTY(QString channelTitle READ channelTitle CONSTANT)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(QString titleLabel READ titleLabel CONSTANT)
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText NOTIFY titleTextChanged)
    Q_PROPERTY(QString endLabel READ endLabel CONSTANT)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel CONSTANT)
    // {value, label} per offered length.
    Q_PROPERTY(QVariantList durations READ durations CONSTANT)
    Q_PROPERTY(int durationMin READ durationMin NOTIFY changed)
    Q_PROPERTY(QString estimateLine READ estimateLine NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString downloadLabel READ downloadLabel CONSTANT)
    Q_PROPERTY(bool dialogForm READ dialogForm CONSTANT)

public:
    struct Setup {
        AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
        const Clock *clock = nullptr;
        QString channelTitle;
        // The resolved channel's catch-up days as stored, and clamped to 1..14.
        int storedDays = 0;
        int catchupDays = 1;
        DateTime openedAt;
        DateTime windowEnd;
        int durationMin = kDefaultCatchupRecordDurationMin;
        QString title;
        bool dialogForm = true;
    };

    explicit CatchupRecordDialogModel(Setup setup, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString dialogTitle() const { return m_setup.texts.recordFromArchive(); }
    QString channelTitle() const { return m_setup.channelTitle; }
    QString infoLine() const;
    QString titleLabel() const { return QStringLiteral("Title"); }
    QString titleText() const { return m_setup.title; }
    void setTitleText(const QString &text);
    QString endLabel() const { return m_setup.texts.end(); }
    QString endText() const { return formatCatchupAirDate(m_setup.windowEnd); }
    QString durationLabel() const { return m_setup.texts.duration(); }
    QVariantList durations() const;
    int durationMin() const { return m_setup.durationMin; }
    QString estimateLine() const;
    QString cancelLabel() const { return m_setup.texts.cancel(); }
    QString downloadLabel() const { return m_setup.texts.download(); }
    bool dialogForm() const { return m_setup.dialogForm; }

    DateTime windowEnd() const { return m_setup.windowEnd; }
    DateTime earliest() const;
    // What will be fetched: the chosen window kept in the archive that ends now.
    DvrDownloadWindow window() const;
    // The end picker's bounds: `first` (earliest plus the length, or earliest
    // when that lies after the opening) to now.
    DateTime firstEnd() const;
    // Takes a chosen end, moved into [firstEnd, now].
    void setWindowEnd(DateTime end);

    Q_INVOKABLE void setDuration(int minutes);
    // Runs the date and time pickers (set with setEndPicker).
    Q_INVOKABLE void pickEnd();
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    // Asks for an end between `first` and `last`, starting at `initial`; none when cancelled.
    std::function<QCoro::Task<std::optional<DateTime>>(DateTime first, DateTime initial, DateTime last)>
        endPicker;

signals:
    void changed();
    void titleTextChanged();

private:
    QCoro::Task<> runEndPicker();
    DateTime now() const;

    Setup m_setup;
    std::function<void(const QVariant &)> m_closer;
};

// The padding dialog of one guide programme: a few minutes before and after,
// 0..15 each, and the window they give.
class DvrPadDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dialogTitle READ dialogTitle CONSTANT)
    Q_PROPERTY(QString programmeTitle READ programmeTitle CONSTANT)
    Q_PROPERTY(QString airDate READ airDate CONSTANT)
    Q_PROPERTY(QString aboutLine READ aboutLine NOTIFY changed)
    Q_PROPERTY(QString padBeforeLabel READ padBeforeLabel CONSTANT)
    Q_PROPERTY(QString padAfterLabel READ padAfterLabel CONSTANT)
    Q_PROPERTY(int padBeforeMin READ padBeforeMin NOTIFY changed)
    Q_PROPERTY(int padAfterMin READ padAfterMin NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString downloadLabel READ downloadLabel CONSTANT)
    Q_PROPERTY(bool dialogForm READ dialogForm CONSTANT)

public:
    static constexpr int kMaxPadMin = 15;

    DvrPadDialogModel(AppLocalizations texts, const Clock &clock, EpgProgram programme, int catchupDays,
                      int padBeforeMin, int padAfterMin, bool dialogForm = true, QObject *parent = nullptr);
    static QUrl contentUrl();
    // A setting's whole minutes held within 0..15.
    static int clampPad(std::chrono::minutes pad);

    QString dialogTitle() const { return m_texts.downloadForOffline(); }
    QString programmeTitle() const { return m_programme.title; }
    QString airDate() const { return formatCatchupAirDate(m_programme.start); }
    QString aboutLine() const;
    QString padBeforeLabel() const { return m_texts.padBefore(); }
    QString padAfterLabel() const { return m_texts.padAfter(); }
    int padBeforeMin() const { return m_before; }
    int padAfterMin() const { return m_after; }
    QString cancelLabel() const { return m_texts.cancel(); }
    QString downloadLabel() const { return m_texts.download(); }
    bool dialogForm() const { return m_dialogForm; }
    DvrDownloadWindow window() const;

    // Values outside 0..15 are not taken.
    Q_INVOKABLE void setPadBefore(int minutes);
    Q_INVOKABLE void setPadAfter(int minutes);
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    AppLocalizations m_texts;
    const Clock &m_clock;
    EpgProgram m_programme;
    int m_catchupDays = 1;
    int m_before = 0;
    int m_after = 0;
    bool m_dialogForm = true;
    std::function<void(const QVariant &)> m_closer;
};

// The date step of the end picker: one row per day from the first to the last.
class CatchupDatePickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int initialRow READ initialRow CONSTANT)

public:
    enum Role { LabelRole = Qt::UserRole + 1, CurrentRole };
    // Local calendar days from `first`'s to `last`'s, `initial`'s highlighted.
    CatchupDatePickerModel(QString title, DateTime first, DateTime initial, DateTime last, DateTime now,
                           const AppLocalizations &texts, QObject *parent = nullptr);
    static QUrl contentUrl();
    QString title() const { return m_title; }
    int initialRow() const { return m_initialRow; }
    // The local day of a row as {year, month, day}.
    DateTime::Fields dayAt(int row) const { return m_days[std::size_t(row)]; }

    Q_INVOKABLE void pick(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    std::vector<DateTime::Fields> m_days;
    QStringList m_labels;
    int m_initialRow = 0;
    std::function<void(const QVariant &)> m_closer;
};

// The time step of the end picker: hour and minute, each stepping round.
class CatchupTimePickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString okLabel READ okLabel CONSTANT)

public:
    CatchupTimePickerModel(QString title, int hour, int minute, const AppLocalizations &texts,
                           QObject *parent = nullptr);
    static QUrl contentUrl();
    QString title() const { return m_title; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    QString timeText() const;
    QString cancelLabel() const { return m_cancel; }
    QString okLabel() const { return m_ok; }

    Q_INVOKABLE void stepHour(int delta);
    Q_INVOKABLE void stepMinute(int delta);
    // Closes with minutes since midnight.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    QString m_title;
    int m_hour = 0;
    int m_minute = 0;
    QString m_cancel;
    QString m_ok;
    std::function<void(const QVariant &)> m_closer;
};

// The whole recording flow for a live channel: resolve its archive, show
// the dialog, queue the window and report it. Completes when it is over.
QCoro::Task<> showCatchupRecordDialog(UiContext context, MediaItem channel,
                                      std::optional<DateTime> initialStart = std::nullopt,
                                      std::optional<int> initialDurationMin = std::nullopt,
                                      std::optional<QString> initialTitle = std::nullopt);

// The whole padding flow for one programme of the channel.
QCoro::Task<> showDvrDownloadPadDialog(UiContext context, MediaItem channel, EpgProgram programme);

} // namespace kivo
