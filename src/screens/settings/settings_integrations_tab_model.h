#pragma once

#include "models/metadata_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class Texts;

// The metadata part of the Integrations tab of "/settings/integrations":
// the metadata source chips, the media-server enrichment switch and the
// two warnings. It keeps nothing of its own: it shows the library's
// metadata settings and writes each change through the library.
class SettingsIntegrationsTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // {label} per option, in order: off, SIMKL, Trakt, TMDB.
    Q_PROPERTY(QVariantList providerOptions READ providerOptions NOTIFY pageChanged)
    Q_PROPERTY(int provider READ providerIndex NOTIFY pageChanged)
    Q_PROPERTY(QString providerHelp READ providerHelp NOTIFY pageChanged)
    Q_PROPERTY(bool enrichMediaServers READ enrichMediaServers NOTIFY pageChanged)
    Q_PROPERTY(bool showTmdbWarning READ showTmdbWarning NOTIFY pageChanged)
    Q_PROPERTY(bool showTraktWarning READ showTraktWarning NOTIFY pageChanged)
    // The Discord panel belongs to the desktop UI only.
    Q_PROPERTY(bool desktopUi READ desktopUi NOTIFY wiringChanged)

public:
    static constexpr int kOptionCount = 4;

    explicit SettingsIntegrationsTabModel(QObject *parent = nullptr);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    // The process's layout unless set (tests).
    void setDesktopUi(bool desktop);

    QVariantList providerOptions() const;
    int providerIndex() const;
    QString providerHelp() const;
    bool enrichMediaServers() const;
    bool showTmdbWarning() const;
    bool showTraktWarning() const;
    bool desktopUi() const;

    Q_INVOKABLE void chooseProvider(int index);
    Q_INVOKABLE void setEnrich(bool on);
    QCoro::Task<> chooseProviderTask(int index);

    // The warnings' rule: a TMDB key of blanks is no key.
    static bool tmdbWarningFor(MetadataProviderId provider, const QString &tmdbKey);
    static bool traktWarningFor(MetadataProviderId provider, bool traktConfigured);

signals:
    void wiringChanged();
    void pageChanged();

private:
    AppLocalizations table() const;
    MetadataSettings settings() const;

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    std::optional<bool> m_desktopUi;
};

} // namespace kivo
