#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class Texts;

// The Letterboxd card of the Integrations tab: imports a data export the
// user picks (ZIP or CSV) through the library, shows whether an import is
// present and its watchlist count, clears it, and opens the two Letterboxd
// pages.
class LetterboxdCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool hasImport READ hasImport NOTIFY libraryStateChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY libraryStateChanged)
    Q_PROPERTY(int watchlistCount READ watchlistCount NOTIFY libraryStateChanged)
    Q_PROPERTY(QString watchlistCountText READ watchlistCountText NOTIFY libraryStateChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static QString exportPage();
    static QString apiPage();

    explicit LetterboxdCardModel(QObject *parent = nullptr);
    ~LetterboxdCardModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    bool hasImport() const;
    bool importing() const;
    int watchlistCount() const;
    QString watchlistCountText() const;
    QString status() const { return m_status.value_or(QString()); }

    Q_INVOKABLE void importExport();
    Q_INVOKABLE void clearImport();
    Q_INVOKABLE void openExportPage();
    Q_INVOKABLE void openApiPage();
    QCoro::Task<> importTask();
    QCoro::Task<> clearTask();

signals:
    void wiringChanged();
    void libraryStateChanged();
    void statusChanged();

private:
    AppLocalizations table() const;
    void setStatus(std::optional<QString> status);

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    std::optional<QString> m_status;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
