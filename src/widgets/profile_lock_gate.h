#pragma once

#include "widgets/pin_entry_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kivo {

class ProfileProvider;
class ShellActions;
class Texts;

// The rows of the profile chooser on the lock veil, in the provider's order.
class ProfileGateRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ProfileIdRole = Qt::UserRole + 1,
        NameRole,
        LetterRole,
        ActiveRole,
        LockedRole,
        SubtitleRole,
        SelectedRole
    };

    struct Row {
        QString profileId;
        QString name;
        QString letter;
        bool active = false;
        bool locked = false;
        QString subtitle;
        bool selected = false;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // Changed rows only, unless the profiles themselves changed.
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The card on the veil over a locked active profile: the PIN of a lone
// profile, or a chooser of every profile with the PIN of a locked one.
class ProfileGateModel : public PinFormState {
    Q_OBJECT
    Q_PROPERTY(QObject *profiles READ profilesObject WRITE setProfiles NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTexts NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActions NOTIFY wiringChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool showsProfiles READ showsProfiles NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString targetId READ targetId NOTIFY changed)
    Q_PROPERTY(bool showsPinField READ showsPinField NOTIFY changed)
    Q_PROPERTY(QString pinLabel READ pinLabel NOTIFY changed)
    Q_PROPERTY(QString unlockLabel READ unlockLabel NOTIFY changed)

public:
    explicit ProfileGateModel(QObject *parent = nullptr);
    ~ProfileGateModel() override;

    QObject *profilesObject() const;
    QObject *textsObject() const;
    QObject *actionsObject() const;
    void setProfiles(QObject *profiles);
    void setTexts(QObject *texts);
    void setActions(QObject *actions);

    QString title() const;
    QString message() const;
    bool showsProfiles() const;
    ProfileGateRows *rows() { return &m_rows; }
    const ProfileGateRows *rows() const { return &m_rows; }
    // The profile the PIN is for: the chosen one, else the active one of a
    // lone profile; "" for none.
    QString targetId() const;
    bool showsPinField() const;
    QString pinLabel() const;
    QString unlockLabel() const;

    // A tap on a profile row; ignored while busy.
    Q_INVOKABLE void select(const QString &profileId);
    QCoro::Task<> selectTask(QString profileId);
    // Ignored while busy.
    Q_INVOKABLE void submit();
    QCoro::Task<> submitTask();

signals:
    void wiringChanged();

private:
    void refresh();
    QString activeId() const;

    QPointer<ProfileProvider> m_profiles;
    QPointer<Texts> m_texts;
    QPointer<ShellActions> m_actions;
    QString m_selectedId;
    ProfileGateRows m_rows;
};

} // namespace kivo
