#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <vector>

namespace kivo {

// A short pick of a settings tab: a bold title and one row per choice (a
// title, an optional subtitle, a check mark on the current value), with
// muted headings between groups of rows. Choosing a row closes the sheet
// with that row's index.
class SettingsChoiceSheet : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, CheckedRole, HeadingRole };

    struct Row {
        QString title;
        QString subtitle;
        bool checked = false;
        // A muted heading that is not a choice.
        bool heading = false;
    };

    SettingsChoiceSheet(QString title, std::vector<Row> rows, QObject *parent = nullptr);

    static QUrl contentUrl();

    QString title() const { return m_title; }
    const std::vector<Row> &rows() const { return m_rows; }
    // The first checked row, or -1.
    int checkedRow() const;

    // Closes with the row; headings and rows out of range are ignored.
    Q_INVOKABLE void choose(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    std::vector<Row> m_rows;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
