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
class AppModalHost;
class LibraryProvider;
class Texts;

// The TMDB card of the Integrations tab: the key field filled once from the
// stored key, Save, Test (which stores the key first), the status check and
// the help dialog. A Save or a newer Test drops the answer of a test that
// was running.
class TmdbCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    // The stored key, trimmed, is not empty.
    Q_PROPERTY(bool keySet READ keySet NOTIFY keySetChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static const QString &apiSettingsAddress();

    explicit TmdbCardModel(QObject *parent = nullptr);
    ~TmdbCardModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);

    QString key() const { return m_key; }
    void setKey(const QString &key);
    bool keySet() const;
    bool testing() const { return m_testing; }
    QString status() const { return m_status.value_or(QString()); }

    Q_INVOKABLE void save();
    Q_INVOKABLE void test();
    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void openApiSettings();
    QCoro::Task<> saveTask();
    QCoro::Task<> testTask();

signals:
    void wiringChanged();
    void keyChanged();
    void keySetChanged();
    void statusChanged();

private:
    AppLocalizations table() const;
    QCoro::Task<> store(QString key);
    void setStatus(std::optional<QString> status);

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    QPointer<AppModalHost> m_modals;
    QString m_key;
    bool m_loaded = false;
    bool m_testing = false;
    bool m_keySet = false;
    std::optional<QString> m_status;
    // Each Save and Test takes the next value; a test reports only while
    // nothing newer started.
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
