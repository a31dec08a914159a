#pragma once

#include "models/iptv_source.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class KivoRouter;
class LibraryProvider;
class ParentalLockProvider;
class Texts;

// The screen's way into the add and edit form. An unset opener hides its
// entry.
struct SourcesScreenSheets {
    // The add form; true once a source was stored.
    std::function<QCoro::Task<bool>()> addSource;
    // The form on an existing source; true once it was stored.
    std::function<QCoro::Task<bool>(IptvSource)> editSource;
    // The TV shell's add action.
    std::function<QCoro::Task<>()> tvAddSource;
};

// The sources screen: the sources the parental lock lets through, one row
// each, and the actions on them. Every action names its source by id and
// finds it again when it runs; every change passes the parental check of
// source management first.
class SourcesScreenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ library WRITE setLibrary NOTIFY wiringChanged)
    Q_PROPERTY(QObject *parental READ parental WRITE setParental NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modals WRITE setModals NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messenger WRITE setMessenger NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY wiringChanged)
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY stateChanged)
    Q_PROPERTY(bool reordering READ reordering NOTIFY stateChanged)
    Q_PROPERTY(bool canReorder READ canReorder NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY stateChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    enum Role {
        SourceIdRole = Qt::UserRole + 1,
        NameRole,
        TypeRole,
        TypeIconRole,
        SourceColorRole,
        SourceEnabledRole,
        SyncingRole,
        SubtitleRole,
        SubtitleAccentRole,
        // Why a guide feed of the source failed, as the card shows it; empty
        // when its guides loaded.
        GuideErrorRole,
        CanMoveUpRole,
        CanMoveDownRole,
    };

    explicit SourcesScreenModel(QObject *parent = nullptr);
    ~SourcesScreenModel() override;

    QObject *library() const;
    void setLibrary(QObject *library);
    QObject *parental() const;
    void setParental(QObject *parental);
    QObject *modals() const;
    void setModals(QObject *modals);
    QObject *messenger() const;
    void setMessenger(QObject *messenger);
    QObject *texts() const;
    void setTexts(QObject *texts);
    QObject *router() const;
    void setRouter(QObject *router);
    void setSheets(SourcesScreenSheets sheets);
    // The app's openers of the form, for screens built by QML; set once by
    // the app root.
    static void setDefaultSheets(std::function<SourcesScreenSheets(SourcesScreenModel &)> factory);

    bool tvShell() const { return m_tvShell; }
    void setTvShell(bool value);
    bool reordering() const { return m_reordering; }
    bool canReorder() const { return m_rows.size() > 1; }
    bool empty() const { return m_rows.empty(); }
    QString error() const { return m_error; }
    bool canAdd() const;
    bool canEdit() const { return bool(m_sheets.editSource); }
    int count() const { return int(m_rows.size()); }
    // The ids of the rows, in order.
    QStringList sourceIds() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Entering reorder mode passes the parental check.
    Q_INVOKABLE void toggleReordering();
    Q_INVOKABLE void add();
    Q_INVOKABLE void edit(const QString &sourceId);
    Q_INVOKABLE void rename(const QString &sourceId);
    Q_INVOKABLE void remove(const QString &sourceId);
    Q_INVOKABLE void syncNow(const QString &sourceId);
    Q_INVOKABLE void setSourceEnabled(const QString &sourceId, bool enabled);
    Q_INVOKABLE void moveUp(const QString &sourceId);
    Q_INVOKABLE void moveDown(const QString &sourceId);
    // Moves the source so that it ends at `position` of the shown list.
    Q_INVOKABLE void moveTo(const QString &sourceId, int position);
    // Back: pops when the router can, else goes home.
    Q_INVOKABLE void leave();

    // The actions as tasks; each gives whether it went through to the library
    // (or the form).
    QCoro::Task<bool> toggleReorderingTask();
    QCoro::Task<bool> addTask();
    QCoro::Task<bool> editTask(QString sourceId);
    QCoro::Task<bool> renameTask(QString sourceId);
    QCoro::Task<bool> removeTask(QString sourceId);
    QCoro::Task<bool> syncNowTask(QString sourceId);
    QCoro::Task<bool> setSourceEnabledTask(QString sourceId, bool enabled);
    QCoro::Task<bool> moveUpTask(QString sourceId);
    QCoro::Task<bool> moveDownTask(QString sourceId);
    QCoro::Task<bool> moveToTask(QString sourceId, int position);

signals:
    void wiringChanged();
    void stateChanged();

private:
    struct Row {
        IptvSource source;
        bool syncing = false;
        std::optional<QString> status;
        QString subtitle;
        QString guideError;
    };

    void rebuild();
    void refreshStatus();
    Row rowFor(const IptvSource &source) const;
    void applyRows(std::vector<Row> next);
    bool sameRow(const Row &a, const Row &b) const;
    std::uint64_t selectionStamp() const;
    void pauseIdleOnce();
    // The parental check of source management; false when refused or when
    // the screen lost what it needs.
    QCoro::Task<bool> guard();
    std::optional<IptvSource> currentSource(const QString &sourceId) const;

    QPointer<LibraryProvider> m_library;
    QPointer<ParentalLockProvider> m_parental;
    QPointer<AppModalHost> m_modals;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<Texts> m_texts;
    QPointer<KivoRouter> m_router;
    SourcesScreenSheets m_sheets;
    bool m_sheetsSet = false;
    bool m_tvShell = false;
    bool m_reordering = false;
    bool m_idlePaused = false;
    QString m_error;
    std::optional<std::uint64_t> m_stamp;
    std::vector<Row> m_rows;
};

} // namespace kivo
