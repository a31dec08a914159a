#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"
#include "widgets/app_modal.h"
#include "widgets/ui_context.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;

// One guide programme of one live channel: picture, title, channel, time
// window with its state word, reminder mark, description and the actions
// that fit the programme's time. Everything is worked out again from the
// clock and the library at each library notification.
class EpgProgramSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY changed)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY changed)
    Q_PROPERTY(bool reminded READ reminded NOTIFY changed)
    Q_PROPERTY(QString reminderLabel READ reminderLabel CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)
    // {key, label, icon, variant (0 filled, 2 outlined)}, in order.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool dialogForm READ dialogForm CONSTANT)

public:
    // What a button does.
    static inline const QString kWatchLive = QStringLiteral("watchLive");
    static inline const QString kStartOver = QStringLiteral("startOver");
    static inline const QString kPlayCatchup = QStringLiteral("playCatchup");
    static inline const QString kReminder = QStringLiteral("reminder");
    static inline const QString kWatchChannel = QStringLiteral("watchChannel");
    static inline const QString kWatchChannelNow = QStringLiteral("watchChannelNow");
    static inline const QString kDownloadForOffline = QStringLiteral("downloadForOffline");

    EpgProgramSheetModel(UiContext context, MediaItem channel, EpgProgram programme, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString title() const { return m_programme.title; }
    QString imageUrl() const { return m_programme.imageUrl.value_or(QString()).trimmed(); }
    QString channelTitle() const { return m_channelTitle; }
    QString timeLine() const { return m_timeLine; }
    bool reminded() const { return m_reminded; }
    QString reminderLabel() const { return m_context.texts.reminderSet(); }
    QString description() const;
    bool hasDescription() const;
    QVariantList buttons() const { return m_buttons; }
    bool dialogForm() const { return AppModalLayout::formFor(m_context.desktopUi, m_context.tvShell) == AppModalForm::dialog; }
    // The keys of the buttons, in order.
    QStringList buttonKeys() const;

    // A button's action: the watch and play buttons close the sheet with
    // their key; the reminder button toggles the reminder and keeps it open.
    Q_INVOKABLE void press(const QString &key);
    QCoro::Task<> toggleReminder();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    void refresh();
    bool open() const { return m_closer != nullptr; }

    UiContext m_context;
    QPointer<LibraryProvider> m_library;
    MediaItem m_channel;
    EpgProgram m_programme;
    QString m_channelTitle;
    QString m_timeLine;
    bool m_reminded = false;
    bool m_upcoming = false;
    QVariantList m_buttons;
    std::function<void(const QVariant &)> m_closer;
};

// Opens the sheet (a dialog on the desktop, a bottom sheet elsewhere) and
// completes when it closes. Watching and replaying go back through the two
// callbacks, after the sheet has closed.
QCoro::Task<> showEpgProgramSheet(UiContext context, MediaItem channel, EpgProgram programme,
                                  std::function<void()> onPlayProgram, std::function<void()> onWatchLive);

} // namespace kivo
