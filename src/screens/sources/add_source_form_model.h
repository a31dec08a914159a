#pragma once

#include "models/iptv_source.h"
#include "models/live_epg.h"
#include "platform/kivo_host.h"
#include "services/deep_links/source_add_link.h"
#include "services/iptv/source_content_sniff.h"
#include "services/media_server/plex_account_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class Clock;
class LiveEpgSourcePickerModel;
class LocalFilePicker;
class SourceFormLibrary;
class Texts;

// The kinds the form adds, in the order the form declares them; an edited
// source's kind follows its type by name.
enum class AddSourceKind { m3u, xtream, stalker, xmltv, custom, jellyfin, emby, plex };
inline constexpr EnumNames<AddSourceKind, 8> kAddSourceKindNames{
    "AddSourceKind", {"m3u", "xtream", "stalker", "xmltv", "custom", "jellyfin", "emby", "plex"}};
AddSourceKind addSourceKindFor(IptvSourceType type);

// Whether a location field holds an address or a local file.
enum class LocationInputMode { url, file };
inline constexpr EnumNames<LocationInputMode, 2> kLocationInputModeNames{"LocationInputMode",
                                                                         {"url", "file"}};

// The three location fields.
enum class SourceLocationField { playlist, epg, catalog };
inline constexpr EnumNames<SourceLocationField, 3> kSourceLocationFieldNames{"SourceLocationField",
                                                                             {"playlist", "epg", "catalog"}};

// The form's localised text for a kind mismatch.
QString localizedSourceMismatch(const AppLocalizations &texts, const SourceKindMismatchException &mismatch);
// The display name a picked file gives: its name without the first of the
// endings that it has, matched in any letter case.
QString fileNameWithoutEnding(const QString &fileName, const QStringList &endings);

// The add and edit source form: every field, the prefill from an edited
// source or an add link, the location modes, the guide choice, the save per
// kind with its error and kind-mismatch handling, and the type picker's
// options. The view binds to it; the form itself checks no field.
class AddSourceFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList typeSections READ typeSections CONSTANT)
    Q_PROPERTY(bool fileLocationsOffered READ fileLocationsOffered CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString playlist READ playlist WRITE setPlaylist NOTIFY changed)
    Q_PROPERTY(QString epg READ epg WRITE setEpg NOTIFY changed)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY changed)
    Q_PROPERTY(QString alternateServer READ alternateServer WRITE setAlternateServer NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString catalog READ catalog WRITE setCatalog NOTIFY changed)
    Q_PROPERTY(QString playlistMode READ playlistModeName NOTIFY changed)
    Q_PROPERTY(QString epgMode READ epgModeName NOTIFY changed)
    Q_PROPERTY(QString catalogMode READ catalogModeName NOTIFY changed)
    Q_PROPERTY(bool vodEnabled READ vodEnabled WRITE setVodEnabled NOTIFY changed)
    Q_PROPERTY(
        bool catalogTokenExpanded READ catalogTokenExpanded WRITE setCatalogTokenExpanded NOTIFY changed)
    Q_PROPERTY(QString catalogTokenSubtitle READ catalogTokenSubtitle CONSTANT)
    Q_PROPERTY(QString sourceColor READ sourceColorText NOTIFY changed)
    Q_PROPERTY(QString liveEpgInput READ liveEpgInputName NOTIFY changed)
    Q_PROPERTY(QString attachedEpgSourceId READ attachedEpgSourceIdText NOTIFY changed)
    Q_PROPERTY(QString epgProviderKind READ epgProviderKindName NOTIFY changed)
    Q_PROPERTY(bool showsGuideFields READ showsGuideFields NOTIFY changed)
    Q_PROPERTY(QVariantList guideSources READ guideSources NOTIFY changed)
    Q_PROPERTY(QObject *guidePicker READ guidePicker CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString mismatchSwitchLabel READ mismatchSwitchLabel NOTIFY changed)
    Q_PROPERTY(bool offersContinueAsM3u READ offersContinueAsM3u NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(QString plexStep READ plexStepName NOTIFY changed)
    Q_PROPERTY(QString plexCode READ plexCode NOTIFY changed)
    Q_PROPERTY(QVariantList plexServers READ plexServerRows NOTIFY changed)
    Q_PROPERTY(bool plexSignedIn READ plexSignedIn NOTIFY changed)

public:
    struct Config {
        std::shared_ptr<SourceFormLibrary> library;
        std::shared_ptr<LocalFilePicker> files;
        // Wins over the prefill.
        std::optional<IptvSource> editing;
        std::optional<KivoSourceAddRequest> prefill;
        // File locations are offered on the android host kind only.
        KivoHostKind host = KivoHost::current();
        bool tvShell = false;
        // Opens a web address in the system browser; true when it was taken.
        std::function<bool(QString)> openBrowser;
        // Paces the Plex PIN poll; the system clock when unset.
        Clock *clock = nullptr;
    };

    // The steps of the Plex kind.
    enum class PlexStep { landing, waiting, picker, manual };

    AddSourceFormModel(Config config, Texts *texts, QObject *parent = nullptr);
    ~AddSourceFormModel() override;

    // Called once with true after a save, false when the user closes the form.
    void setCloser(std::function<void(bool)> closer) { m_closer = std::move(closer); }

    std::optional<AddSourceKind> kind() const { return m_kind; }
    QString kindName() const;
    bool editing() const { return m_editing.has_value(); }
    QString title() const;
    QVariantList typeSections() const;
    bool fileLocationsOffered() const { return m_host == KivoHostKind::android; }
    bool tvShell() const { return m_tvShell; }

    const QString &name() const { return m_name; }
    void setName(const QString &text);
    const QString &playlist() const { return m_playlist; }
    void setPlaylist(const QString &text);
    const QString &epg() const { return m_epg; }
    void setEpg(const QString &text);
    const QString &server() const { return m_server; }
    void setServer(const QString &text);
    const QString &alternateServer() const { return m_alternateServer; }
    void setAlternateServer(const QString &text);
    const QString &username() const { return m_username; }
    void setUsername(const QString &text);
    const QString &password() const { return m_password; }
    void setPassword(const QString &text);
    const QString &catalog() const { return m_catalog; }
    // An add link typed into the catalogue address (in URL mode) fills the
    // form from the link at once.
    void setCatalog(const QString &text);

    LocationInputMode mode(SourceLocationField field) const;
    QString playlistModeName() const {
        return kLocationInputModeNames.name(mode(SourceLocationField::playlist));
    }
    QString epgModeName() const { return kLocationInputModeNames.name(mode(SourceLocationField::epg)); }
    QString catalogModeName() const {
        return kLocationInputModeNames.name(mode(SourceLocationField::catalog));
    }

    bool vodEnabled() const { return m_vodEnabled; }
    void setVodEnabled(bool on);
    bool catalogTokenExpanded() const { return m_catalogTokenExpanded; }
    void setCatalogTokenExpanded(bool expanded);
    QString catalogTokenSubtitle() const;
    const std::optional<QString> &sourceColor() const { return m_sourceColor; }
    QString sourceColorText() const { return m_sourceColor.value_or(QString()); }

    LiveEpgInput liveEpgInput() const { return m_liveEpgInput; }
    QString liveEpgInputName() const { return kLiveEpgInputNames.name(m_liveEpgInput); }
    const std::optional<QString> &attachedEpgSourceId() const { return m_attachedEpgSourceId; }
    QString attachedEpgSourceIdText() const { return m_attachedEpgSourceId.value_or(QString()); }
    std::optional<LiveEpgProviderKind> epgProviderKind() const;
    QString epgProviderKindName() const;
    bool showsGuideFields() const { return epgProviderKind().has_value(); }
    // The library's guide sources ({id, name}), without the edited source.
    QVariantList guideSources() const;
    // The guide drop-down, kept in step with the kind and the guide choice.
    QObject *guidePicker() const;

    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<SourceKindMismatchException> &mismatch() const { return m_mismatch; }
    // The label of the switch-kind action of the shown mismatch; empty when
    // there is none (always while editing).
    QString mismatchSwitchLabel() const;
    bool offersContinueAsM3u() const { return m_mismatch && m_mismatch->allowsContinueAsM3u(); }
    QString saveLabel() const;

    // The guide values a save hands over.
    LiveEpgSaveFields epgSaveFields() const;

    // Type picker: choose a kind by name; unknown names are ignored.
    Q_INVOKABLE void chooseKind(const QString &kind);
    void chooseKind(AddSourceKind kind);
    // Back from the fields: to the type picker while adding, closes while
    // editing. Ignored during a save.
    Q_INVOKABLE void back();
    // Closes without saving; ignored during a save.
    Q_INVOKABLE void close();
    Q_INVOKABLE void setLocationMode(const QString &field, const QString &mode);
    void switchLocationMode(SourceLocationField field, LocationInputMode mode);
    Q_INVOKABLE void pickFile(const QString &field);
    QCoro::Task<> pickFileTask(SourceLocationField field);
    // A guide choice by name with the attached source id.
    Q_INVOKABLE void setEpgChoice(const QString &input, const QString &sourceId);
    void setEpgChoice(LiveEpgInput input, const std::optional<QString> &sourceId);
    // Sets the edited source's colour and saves it at once (empty clears it).
    Q_INVOKABLE void chooseColor(const QString &color);

    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();
    // The switch-kind action of the shown mismatch (adding only).
    Q_INVOKABLE void applyMismatchSuggestion();
    QCoro::Task<> applyMismatchSuggestionTask();
    // Saves again with an Xtream playlist export accepted as a playlist.
    Q_INVOKABLE void continueAsM3u();
    QCoro::Task<> continueAsM3uTask();

    // Sets a location's text, its mode (file for a local path) and its
    // remembered text of that mode.
    void applyLocation(SourceLocationField field, const QString &text);
    // Fills the form from an add link; a link of another kind than the four
    // link kinds changes nothing.
    void applyAddRequest(const KivoSourceAddRequest &request, bool fillNameIfEmpty = false);

    // ---- Plex sign-in steps.
    PlexStep plexStep() const;
    QString plexStepName() const;
    QString plexCode() const { return m_plexPin ? m_plexPin->code : QString(); }
    // One row per listed server: name and detail line.
    QVariantList plexServerRows() const;
    const std::optional<QList<PlexServerResource>> &plexServers() const { return m_plexServers; }
    bool plexSignedIn() const { return m_plexAccountToken.has_value(); }
    bool plexCancelled() const { return m_plexCancelled; }
    static QString plexServerDetail(const PlexServerResource &server);

    // Landing: the PIN sign-in, then the server list.
    Q_INVOKABLE void startPlexSignIn();
    QCoro::Task<> startPlexSignInTask();
    // Waiting: opens the sign-in page again; "I'm back" checks the PIN at once.
    Q_INVOKABLE void openPlexSignIn();
    Q_INVOKABLE void nudgePlexSignIn();
    // Abandons the sign-in or the server list: back to the landing step.
    Q_INVOKABLE void cancelPlexSignIn();
    Q_INVOKABLE void usePlexServerUrlToken();
    // Editing, manual step: to the landing step.
    Q_INVOKABLE void signInWithPlexInstead();
    Q_INVOKABLE void pickPlexServer(int index);
    QCoro::Task<> pickPlexServerTask(int index);
    Q_INVOKABLE void pickPlexFastLive();
    QCoro::Task<> pickPlexFastLiveTask();
    // The application came back to the foreground.
    Q_INVOKABLE void applicationResumed();

signals:
    void changed();

private:
    struct Location {
        LocationInputMode mode = LocationInputMode::url;
        QString urlText;
        QString fileText;
    };

    void prefillFromSource(const IptvSource &source);
    void onCatalogEdited();
    void unwrapCatalogLinkBeforeSave();
    void clearMessage();
    void setSaving(bool on);
    QString &textOf(SourceLocationField field);
    Location &locationOf(SourceLocationField field);
    QString formatError(std::exception_ptr error) const;
    AppLocalizations table() const;
    QObject *textsObject() const;
    QCoro::Task<> runSave(AddSourceKind kind);
    void syncGuidePicker();
    void resetPlexFlow();
    void clearPlexMembers();
    QCoro::Task<> finishPlexSignIn(QString token, std::uint64_t signIn);
    void openPlexAuthUrl(const QString &url);
    bool plexBack();

    std::shared_ptr<SourceFormLibrary> m_library;
    std::shared_ptr<LocalFilePicker> m_files;
    std::optional<IptvSource> m_editing;
    KivoHostKind m_host;
    bool m_tvShell;
    QPointer<Texts> m_texts;
    std::function<void(bool)> m_closer;
    LiveEpgSourcePickerModel *m_guidePicker = nullptr;

    std::optional<AddSourceKind> m_kind;
    QString m_name;
    QString m_playlist;
    QString m_epg;
    QString m_server;
    QString m_alternateServer;
    QString m_username;
    QString m_password;
    QString m_catalog;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<SourceKindMismatchException> m_mismatch;
    bool m_acceptXtreamPlaylistExport = false;
    std::optional<QString> m_attachedEpgSourceId;
    LiveEpgInput m_liveEpgInput = LiveEpgInput::provider;
    bool m_vodEnabled = true;
    bool m_catalogTokenExpanded = false;
    std::optional<QString> m_sourceColor;
    Location m_playlistLocation;
    Location m_epgLocation;
    Location m_catalogLocation;
    bool m_applyingLink = false;
    bool m_closed = false;
    std::function<bool(QString)> m_openBrowser;
    bool m_plexManual = false;
    bool m_plexWaiting = false;
    bool m_plexCancelled = false;
    std::optional<PlexPinRequest> m_plexPin;
    std::optional<QList<PlexServerResource>> m_plexServers;
    std::optional<QString> m_plexAccountToken;
    std::shared_ptr<PlexAuthWake> m_plexWake;
    // Only the newest sign-in may finish.
    std::uint64_t m_plexSignIn = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
