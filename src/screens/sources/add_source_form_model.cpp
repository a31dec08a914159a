/*
 * Holds the state of a form that adds a source or edits an existing one, including file or address
 * input, the guide choice and the Plex browser sign-in. Edits and steps emit changed(), which the
 * guide picker follows too. Saving either closes the form or leaves an error and, when the content
 * is of another kind, a mismatch from which the form can switch kind. The work runs in detached
 * coroutines; those that touch the form after a wait hold a copy of the alive flag and test it
 * first. m_saving keeps saves and steps from overlapping.
 */
#include "screens/sources/add_source_form_model.h"
#include "services/network/plain_error_text.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "screens/sources/local_file_picker.h"
#include "screens/sources/source_form_library.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/xtream_urls.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/proxy_errors.h"
#include "widgets/live_epg_source_picker.h"
#include "widgets/pin_entry_model.h"

#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

namespace kivo {

namespace {

const QString kAddSourceFormModelTag = QStringLiteral("sources");

std::optional<QString> emptyAsNone(const QString &text) {
    // Tells the library that an optional value was not given. The text is not trimmed, so a lone
    // space still counts as a value.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

struct PickerSpec {
    QStringList extensions;
    QStringList endings;
};

// The extensions go to the file dialog; the endings are cut from the picked file's name when it
// becomes the source name.
PickerSpec pickerFor(SourceLocationField field) {
    switch (field) {
    case SourceLocationField::playlist:
        return {{QStringLiteral("m3u"), QStringLiteral("m3u8")},
                {QStringLiteral(".m3u8"), QStringLiteral(".m3u")}};
    case SourceLocationField::epg:
        // The longest ending comes first because the first match wins: "guide.xml.gz" becomes
        // "guide", while trying ".gz" first would leave "guide.xml".
        return {{QStringLiteral("xml"), QStringLiteral("gz")},
                {QStringLiteral(".xml.gz"), QStringLiteral(".gz"), QStringLiteral(".xml")}};
    case SourceLocationField::catalog:
        break;
    }
    return {{QStringLiteral("json")}, {QStringLiteral(".json")}};
}

QVariantMap typeOption(AddSourceKind kind, const QString &title, const QString &subtitle, const char *icon) {
    // The kind travels as its name, which chooseKind turns back into the enum value.
    return {{QStringLiteral("kind"), kAddSourceKindNames.name(kind)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("icon"), QLatin1String(icon)}};
}

QVariantMap typeSection(const QString &label, const QVariantList &options, bool secondary = false) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("options"), options},
            {QStringLiteral("secondary"), secondary}};
}

} // namespace

AddSourceKind addSourceKindFor(IptvSourceType type) {
    // The two enums are matched by name, not by number, so their order may differ but their names
    // must agree. A type with no kind of the same name becomes m3u.
    const auto kind = kAddSourceKindNames.fromName(QString(kIptvSourceTypeNames.name(type)));
    return kind.value_or(AddSourceKind::m3u);
}

QString localizedSourceMismatch(const AppLocalizations &texts, const SourceKindMismatchException &mismatch) {
    using E = SourceContentExpectation;
    using C = SourceContentKind;
    const E expected = mismatch.expected();
    const C detected = mismatch.detected();
    // Four pairs have a translated hint that suggests the right kind; any other pair falls back to
    // the exception's own message.
    if (expected == E::m3uPlaylist && detected == C::jsonCatalog)
        return texts.looksLikeJsonCatalogSuggest();
    if (expected == E::jsonCatalog && detected == C::iptvM3u)
        return texts.looksLikeM3uPlaylistSuggest();
    if (expected == E::m3uPlaylist && detected == C::hlsPlaylist)
        return texts.looksLikeHlsStreamSuggest();
    if (expected == E::m3uPlaylist && detected == C::xtreamCodes)
        return texts.looksLikeXtreamSuggest();
    return mismatch.message();
}

QString fileNameWithoutEnding(const QString &fileName, const QStringList &endings) {
    for (const QString &ending : endings) {
        // Cuts one ending at most, whatever its case: "News.M3U8" loses five characters and
        // becomes "News". A name with none of the endings comes back unchanged.
        if (fileName.endsWith(ending, Qt::CaseInsensitive))
            return fileName.chopped(ending.size());
    }
    return fileName;
}

AddSourceFormModel::AddSourceFormModel(Config config, Texts *texts, QObject *parent)
    : QObject(parent), m_library(std::move(config.library)), m_files(std::move(config.files)),
      m_editing(std::move(config.editing)), m_host(config.host), m_tvShell(config.tvShell), m_texts(texts),
      m_openBrowser(std::move(config.openBrowser)),
      m_plexWake(std::make_shared<PlexAuthWake>(config.clock ? *config.clock : Clock::system())) {
    // An edited source takes precedence over a request. The request is applied with false, so its
    // name is taken whatever the name field holds.
    if (m_editing)
        prefillFromSource(*m_editing);
    else if (config.prefill)
        applyAddRequest(*config.prefill, false);
    m_guidePicker = new LiveEpgSourcePickerModel(this);
    m_guidePicker->setTexts(texts);
    // A choice made in the picker is stored by setEpgChoice, whose changed() then passes the
    // stored state back to the picker through syncGuidePicker.
    m_guidePicker->setOnChanged(
        [this](LiveEpgInput input, std::optional<QString> sourceId) { setEpgChoice(input, sourceId); });
    // The prefill ran before the connection below existed, so its result has to be handed to the
    // picker here.
    syncGuidePicker();
    connect(this, &AddSourceFormModel::changed, this, &AddSourceFormModel::syncGuidePicker);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Returning to the app often means that the sign-in page in the browser is done, so the
        // waiting poll is woken.
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationResumed();
        });
    }
}

QObject *AddSourceFormModel::guidePicker() const {
    return m_guidePicker;
}

void AddSourceFormModel::syncGuidePicker() {
    if (!m_guidePicker)
        return;
    // Kinds without a guide of their own, and a form without a kind yet, show the picker as it is
    // for a playlist.
    m_guidePicker->setProviderKind(epgProviderKind().value_or(LiveEpgProviderKind::playlist));
    m_guidePicker->setInput(m_liveEpgInput, m_attachedEpgSourceId);
    std::vector<IptvSource> guides;
    if (m_library) {
        for (const IptvSource &s : m_library->sources()) {
            // The source being edited is left out, so a guide cannot be attached to itself.
            if (s.type == IptvSourceType::xmltv && !(m_editing && s.id == m_editing->id))
                guides.push_back(s);
        }
    }
    m_guidePicker->setGuideSources(guides);
}

AddSourceFormModel::~AddSourceFormModel() {
    // Suspended coroutines may still hold the alive flag after the form is gone. They share it by
    // pointer, so it can be read then, and false tells them to leave the members alone.
    m_plexCancelled = true;
    *m_alive = false;
}

AppLocalizations AddSourceFormModel::table() const {
    return textTableOf(m_texts.data());
}

QObject *AddSourceFormModel::textsObject() const {
    return m_texts.data();
}

// ---- Prefill

void AddSourceFormModel::prefillFromSource(const IptvSource &source) {
    // Fills the fields from a stored source without emitting changed(). The stored password is not
    // copied, so the password field starts empty when editing.
    m_kind = addSourceKindFor(source.type);
    m_name = source.name;
    m_sourceColor = source.color;
    m_vodEnabled = source.vodEnabled;
    m_attachedEpgSourceId = source.epgSourceId;
    // The guide choice is not stored as such; it is worked out from the enabled flag, the guide
    // address and the attached source id.
    m_liveEpgInput = liveEpgInputFromFields(source.epgEnabled, source.epgUrl, source.epgSourceId);
    const QString playlistUrl = source.playlistUrl.value_or(QString());
    const QString epgUrl = source.epgUrl.value_or(QString());
    switch (source.type) {
    case IptvSourceType::m3u:
        applyLocation(SourceLocationField::playlist, playlistUrl);
        applyLocation(SourceLocationField::epg, epgUrl);
        break;
    case IptvSourceType::xtream:
        m_server = source.serverUrl.value_or(QString());
        m_alternateServer = source.alternateServerUrl.value_or(QString());
        m_username = source.username.value_or(QString());
        applyLocation(SourceLocationField::epg, epgUrl);
        break;
    case IptvSourceType::plex:
        // Editing a Plex source opens at the manual step, with the server and token fields,
        // instead of the sign-in landing page. The other fields are filled as for the servers
        // below.
        m_plexManual = true;
        [[fallthrough]];
    case IptvSourceType::stalker:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
        m_server = source.serverUrl.value_or(QString());
        m_username = source.username.value_or(QString());
        applyLocation(SourceLocationField::epg, epgUrl);
        break;
    case IptvSourceType::custom:
        applyLocation(SourceLocationField::catalog, playlistUrl);
        // Opens the token field when a key is stored, though the key itself is not shown in it.
        m_catalogTokenExpanded = !source.password.value_or(QString()).trimmed().isEmpty();
        break;
    case IptvSourceType::xmltv:
        applyLocation(SourceLocationField::epg, epgUrl);
        break;
    }
}

void AddSourceFormModel::applyAddRequest(const KivoSourceAddRequest &request, bool fillNameIfEmpty) {
    // The type is checked before any field is written, so a request of an unsupported type leaves
    // the form as it was.
    switch (request.type) {
    case IptvSourceType::custom:
    case IptvSourceType::m3u:
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
        break;
    default:
        return;
    }
    m_kind = addSourceKindFor(request.type);
    // With fillNameIfEmpty a typed name stays: "Home" is kept when a link brings its own name, and
    // only a blank field takes it over.
    if (request.displayName && (!fillNameIfEmpty || m_name.trimmed().isEmpty()))
        m_name = *request.displayName;
    switch (request.type) {
    case IptvSourceType::custom:
        applyLocation(SourceLocationField::catalog, request.url);
        break;
    case IptvSourceType::m3u:
        applyLocation(SourceLocationField::playlist, request.url);
        if (request.epgUrl) {
            applyLocation(SourceLocationField::epg, *request.epgUrl);
            // A guide address in the request also switches the guide choice; otherwise the field
            // would be filled while the form kept its former choice.
            m_liveEpgInput = liveEpgInputFromFields(true, request.epgUrl, std::nullopt);
        }
        break;
    default:
        // Only xtream and stalker get here, since the first switch turned other types away. User
        // and password are overwritten only if the request carries them, so typed values survive a
        // request without them.
        m_server = request.url;
        if (request.username)
            m_username = *request.username;
        if (request.password)
            m_password = *request.password;
        if (request.type == IptvSourceType::xtream && request.alternateServerUrl)
            m_alternateServer = *request.alternateServerUrl;
        break;
    }
    emit changed();
}

// ---- Texts of the form

QString AddSourceFormModel::kindName() const {
    return m_kind ? QString(kAddSourceKindNames.name(*m_kind)) : QString();
}

QString AddSourceFormModel::title() const {
    const AppLocalizations t = table();
    if (m_editing)
        return t.editSource();
    if (!m_kind)
        return t.addSource();
    switch (*m_kind) {
    case AddSourceKind::m3u:
        return t.addM3uPlaylist();
    case AddSourceKind::xtream:
        return t.addXtreamSource();
    case AddSourceKind::stalker:
        return t.addStalkerSource();
    case AddSourceKind::xmltv:
        return t.addXmltvEpg();
    case AddSourceKind::custom:
        return t.addJsonCatalog();
    case AddSourceKind::jellyfin:
        return t.addJellyfin();
    case AddSourceKind::emby:
        return t.addEmby();
    case AddSourceKind::plex:
        // The Plex title follows the step of the sign-in, so it changes while the kind stays the
        // same.
        switch (plexStep()) {
        case PlexStep::picker:
            return t.choosePlexServer();
        case PlexStep::waiting:
            return t.signInWithPlex();
        case PlexStep::manual:
            return t.addPlexManual();
        case PlexStep::landing:
            break;
        }
        return t.addPlex();
    }
    return t.addSource();
}

QVariantList AddSourceFormModel::typeSections() const {
    const AppLocalizations t = table();
    QVariantList sections;
    // The media server section depends on what the library allows. The Plex row needs a second
    // permission, so the section can appear with Jellyfin and Emby alone.
    if (m_library && m_library->canAddMediaServers()) {
        QVariantList servers;
        if (m_library->canSignInWithPlex())
            servers << typeOption(AddSourceKind::plex, QStringLiteral("Plex"), t.signInWithPlexOrUrlToken(),
                                  "grid_view");
        servers << typeOption(AddSourceKind::jellyfin, QStringLiteral("Jellyfin"), t.serverUrlUsernamePassword(),
                              "dashboard_customize")
                << typeOption(AddSourceKind::emby, QStringLiteral("Emby"), t.serverUrlUsernamePassword(),
                              "live_tv");
        sections << typeSection(t.capabilityMediaServers(), servers);
    }
    sections << typeSection(
        QStringLiteral("IPTV"),
        {typeOption(AddSourceKind::xtream, QStringLiteral("Xtream Codes"), t.serverUrlUsernamePassword(),
                    "cloud"),
         typeOption(AddSourceKind::stalker, QStringLiteral("Stalker / Ministra"), t.stalkerPortalSubtitle(),
                    "router"),
         typeOption(AddSourceKind::m3u, t.m3uPlaylist(), t.m3uPlaylistSubtitle(), "playlist_play")});
    sections << typeSection(
        t.capabilityJsonCatalogs(),
        {typeOption(AddSourceKind::custom, t.customJsonCatalog(), t.hostedCatalogJsonUrl(), "data_object")});
    sections << typeSection(
        t.capabilityGuideEpg(),
        {typeOption(AddSourceKind::xmltv, QStringLiteral("EPG / XMLTV"), t.xmltvEpgSubtitle(), "event_note")},
        true);
    return sections;
}

QString AddSourceFormModel::catalogTokenSubtitle() const {
    // Says that a key is stored without revealing it, since the field itself starts empty.
    if (m_editing && m_editing->type == IptvSourceType::custom &&
        !m_editing->password.value_or(QString()).trimmed().isEmpty())
        return table().apiKeySet();
    return QStringLiteral("Optional · Authorization: Bearer …");
}

QString AddSourceFormModel::saveLabel() const {
    const AppLocalizations t = table();
    if (m_saving)
        return t.addingSource();
    // Without a chosen kind the label is the one for a playlist.
    switch (m_kind.value_or(AddSourceKind::m3u)) {
    case AddSourceKind::m3u:
    case AddSourceKind::xtream:
    case AddSourceKind::stalker:
    case AddSourceKind::xmltv:
        return t.saveAndSyncInBackground();
    default:
        return t.saveAndSync();
    }
}

QString AddSourceFormModel::mismatchSwitchLabel() const {
    // No switch is offered while editing. The pairs below have to match the branches of
    // applyMismatchSuggestionTask, or the button would appear and do nothing. A detected HLS
    // stream gets a hint from localizedSourceMismatch but no switch, so it gives an empty label
    // here.
    if (!m_mismatch || m_editing)
        return {};
    using E = SourceContentExpectation;
    using C = SourceContentKind;
    const AppLocalizations t = table();
    const E expected = m_mismatch->expected();
    const C detected = m_mismatch->detected();
    if (expected == E::m3uPlaylist && detected == C::jsonCatalog)
        return t.addAsJsonCatalog();
    if ((expected == E::m3uPlaylist || expected == E::jsonCatalog) && detected == C::xmlEpg)
        return t.addAsXmltvEpg();
    if (expected == E::jsonCatalog && detected == C::iptvM3u)
        return t.addAsM3uPlaylist();
    if (expected == E::m3uPlaylist && detected == C::xtreamCodes)
        return t.addAsXtreamSource();
    return {};
}

QString AddSourceFormModel::formatError(std::exception_ptr error) const {
    // The fields may hold a password or a Plex token.
    LogRedactor &redactor = LogRedactor::instance();
    // The secrets have to be registered before the text is scrubbed, as an error may quote the
    // address or the field that carried them. Blank values are skipped because they name nothing
    // to hide.
    for (const QString &secret : {m_password.trimmed(), m_plexAccountToken.value_or(QString()).trimmed()}) {
        if (!secret.isEmpty())
            redactor.registerSecret(secret);
    }
    return redactor.scrub(plainErrorText(describeCaughtError(error, table().proxyHandshakeFailed())));
}

// ---- Fields

namespace {
template <typename T> bool assign(T &field, const T &value) {
    // Reports whether the value changed, so the setters stay silent on equal values. That ends the
    // round trip when a bound text field writes back what it has just received.
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void AddSourceFormModel::setName(const QString &text) {
    if (assign(m_name, text))
        emit changed();
}
void AddSourceFormModel::setPlaylist(const QString &text) {
    if (assign(m_playlist, text))
        emit changed();
}
void AddSourceFormModel::setEpg(const QString &text) {
    if (assign(m_epg, text))
        emit changed();
}
void AddSourceFormModel::setServer(const QString &text) {
    if (assign(m_server, text))
        emit changed();
}
void AddSourceFormModel::setAlternateServer(const QString &text) {
    if (assign(m_alternateServer, text))
        emit changed();
}
void AddSourceFormModel::setUsername(const QString &text) {
    if (assign(m_username, text))
        emit changed();
}
void AddSourceFormModel::setPassword(const QString &text) {
    if (assign(m_password, text))
        emit changed();
}
void AddSourceFormModel::setCatalog(const QString &text) {
    if (!assign(m_catalog, text))
        return;
    // The text is checked for an add link before changed() goes out, so listeners see the unpacked
    // fields rather than the raw link.
    onCatalogEdited();
    emit changed();
}
void AddSourceFormModel::setVodEnabled(bool on) {
    if (assign(m_vodEnabled, on))
        emit changed();
}
void AddSourceFormModel::setCatalogTokenExpanded(bool expanded) {
    if (assign(m_catalogTokenExpanded, expanded))
        emit changed();
}

void AddSourceFormModel::onCatalogEdited() {
    // Text is read as an add link only in the JSON catalogue form and only in address mode; a file
    // path is never parsed as one.
    if (m_applyingLink || m_kind != AddSourceKind::custom || m_catalogLocation.mode != LocationInputMode::url)
        return;
    // Ordinary addresses give no request and stay as typed.
    const auto request = parseKivoSourceAddLinkText(m_catalog);
    if (!request)
        return;
    // The request's own catalogue text must not run this again.
    m_applyingLink = true;
    // Clears the flag on every way out, an exception included; if it stayed set, later links would
    // be ignored.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_applyingLink};
    // The request may carry another type: a playlist link pasted into the catalogue field turns
    // the whole form into the playlist form. A name already typed is kept.
    applyAddRequest(*request, true);
}

void AddSourceFormModel::unwrapCatalogLinkBeforeSave() {
    // Catches links that reached the field without setCatalog, for example through a prefill or a
    // switch of input mode.
    onCatalogEdited();
}

QString &AddSourceFormModel::textOf(SourceLocationField field) {
    switch (field) {
    case SourceLocationField::playlist:
        return m_playlist;
    case SourceLocationField::epg:
        return m_epg;
    case SourceLocationField::catalog:
        break;
    }
    return m_catalog;
}

AddSourceFormModel::Location &AddSourceFormModel::locationOf(SourceLocationField field) {
    switch (field) {
    case SourceLocationField::playlist:
        return m_playlistLocation;
    case SourceLocationField::epg:
        return m_epgLocation;
    case SourceLocationField::catalog:
        break;
    }
    return m_catalogLocation;
}

LocationInputMode AddSourceFormModel::mode(SourceLocationField field) const {
    // The cast lets this const getter share the lookup with the writing methods; the location is
    // only read.
    return const_cast<AddSourceFormModel *>(this)->locationOf(field).mode;
}

void AddSourceFormModel::applyLocation(SourceLocationField field, const QString &text) {
    const QString trimmed = text.trimmed();
    // The mode follows from the text itself: what parses as a local path is a file, anything else
    // an address.
    const LocationInputMode mode =
        LocalSourcePath::tryLocalFilePath(trimmed) ? LocationInputMode::file : LocationInputMode::url;
    // Writes the visible text and the remembered text of the detected mode together, so a later
    // mode switch starts from matching values. No signal is sent; callers that change a live form
    // emit changed() themselves.
    textOf(field) = trimmed;
    Location &location = locationOf(field);
    location.mode = mode;
    (mode == LocationInputMode::file ? location.fileText : location.urlText) = trimmed;
}

void AddSourceFormModel::setLocationMode(const QString &field, const QString &mode) {
    const auto f = kSourceLocationFieldNames.fromName(field);
    const auto m = kLocationInputModeNames.fromName(mode);
    // Unknown field or mode names are ignored.
    if (f && m)
        switchLocationMode(*f, *m);
}

void AddSourceFormModel::switchLocationMode(SourceLocationField field, LocationInputMode mode) {
    Location &location = locationOf(field);
    if (location.mode == mode)
        return;
    // The visible text is stored under the old mode before the mode changes. An address typed
    // before switching to a file is therefore back after switching to address again; in the
    // opposite order it would land in the file's slot.
    QString &text = textOf(field);
    (location.mode == LocationInputMode::file ? location.fileText : location.urlText) = text;
    location.mode = mode;
    // Set directly: a remembered catalogue address is no new typing.
    text = mode == LocationInputMode::file ? location.fileText : location.urlText;
    emit changed();
}

void AddSourceFormModel::pickFile(const QString &field) {
    if (const auto f = kSourceLocationFieldNames.fromName(field))
        detach(pickFileTask(*f), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::pickFileTask(SourceLocationField field) {
    if (!m_files)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const PickerSpec spec = pickerFor(field);
    auto picking = m_files->pickFile(spec.extensions);
    const std::optional<PickedFile> picked = co_await picking;
    // The alive flag is tested first. A cancelled dialog or an empty path leaves the form as it
    // was, with any earlier error still showing.
    if (!*alive || !picked || picked->path.isEmpty())
        co_return;
    Location &location = locationOf(field);
    location.mode = LocationInputMode::file;
    // Only the file slot is written, so the address remembered earlier stays available to the
    // other mode.
    location.fileText = picked->path;
    textOf(field) = picked->path;
    // A typed name wins; only a blank one is taken from the file, without its ending.
    if (m_name.trimmed().isEmpty() && !picked->name.isEmpty())
        m_name = fileNameWithoutEnding(picked->name, spec.endings);
    m_error.reset();
    m_mismatch.reset();
    emit changed();
}

// ---- Guide and colour

std::optional<LiveEpgProviderKind> AddSourceFormModel::epgProviderKind() const {
    if (!m_kind)
        return std::nullopt;
    switch (*m_kind) {
    case AddSourceKind::m3u:
        return LiveEpgProviderKind::playlist;
    case AddSourceKind::xtream:
    case AddSourceKind::stalker:
        return LiveEpgProviderKind::iptvProvider;
    case AddSourceKind::jellyfin:
    case AddSourceKind::emby:
    case AddSourceKind::plex:
        return LiveEpgProviderKind::mediaServer;
    case AddSourceKind::xmltv:
    // A guide source and a JSON catalogue have no guide to choose, so the result is empty and
    // epgSaveFields is not used when editing them.
    case AddSourceKind::custom:
        break;
    }
    return std::nullopt;
}

QString AddSourceFormModel::epgProviderKindName() const {
    const auto kind = epgProviderKind();
    return kind ? QString(kLiveEpgProviderKindNames.name(*kind)) : QString();
}

QVariantList AddSourceFormModel::guideSources() const {
    QVariantList out;
    if (!m_library)
        return out;
    for (const IptvSource &s : m_library->sources()) {
        // Applies the same filter as syncGuidePicker: guide sources only, without the one being
        // edited.
        if (s.type != IptvSourceType::xmltv || (m_editing && s.id == m_editing->id))
            continue;
        out << QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name}};
    }
    return out;
}

void AddSourceFormModel::setEpgChoice(const QString &input, const QString &sourceId) {
    // An empty id stands for no attached source; an unknown input name changes nothing.
    if (const auto choice = kLiveEpgInputNames.fromName(input))
        setEpgChoice(*choice, sourceId.isEmpty() ? std::nullopt : std::optional<QString>(sourceId));
}

void AddSourceFormModel::setEpgChoice(LiveEpgInput input, const std::optional<QString> &sourceId) {
    m_liveEpgInput = input;
    // Turning the guide off without an id keeps the attached source in memory, so the earlier pick
    // is still known when the guide is turned on again. Any other choice replaces it, even with
    // none.
    if (input != LiveEpgInput::off || sourceId)
        m_attachedEpgSourceId = sourceId;
    emit changed();
}

LiveEpgSaveFields AddSourceFormModel::epgSaveFields() const {
    LiveEpgInput choice = m_liveEpgInput;
    // An attached guide can disappear while the form is open, so it is looked up again at saving.
    // If the id is blank or no longer names a guide source, the choice falls back to the
    // provider's own guide.
    if (choice == LiveEpgInput::attached) {
        const QString id = m_attachedEpgSourceId.value_or(QString()).trimmed();
        bool found = false;
        if (!id.isEmpty() && m_library) {
            for (const IptvSource &s : m_library->sources())
                found = found || (s.id == id && s.type == IptvSourceType::xmltv);
        }
        if (!found)
            choice = LiveEpgInput::provider;
    }
    return liveEpgSaveFields(m_attachedEpgSourceId, choice, m_epg);
}

void AddSourceFormModel::chooseColor(const QString &color) {
    // Colour applies to an existing source only. It is stored right away rather than with save(),
    // so leaving the form without saving does not undo it.
    if (!m_editing)
        return;
    // Blank text means no colour.
    m_sourceColor = color.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(color);
    emit changed();
    if (m_library)
        detach(m_library->setSourceColor(m_editing->id, m_sourceColor), kAddSourceFormModelTag);
}

// ---- Steps

void AddSourceFormModel::chooseKind(const QString &kind) {
    if (const auto k = kAddSourceKindNames.fromName(kind))
        chooseKind(*k);
}

void AddSourceFormModel::chooseKind(AddSourceKind kind) {
    if (m_saving)
        return;
    m_kind = kind;
    // Entering Plex starts from the landing step, even if an earlier visit left a server list or
    // token behind.
    if (kind == AddSourceKind::plex)
        clearPlexMembers();
    clearMessage();
    emit changed();
}

void AddSourceFormModel::back() {
    if (m_saving)
        return;
    // Plex first steps back within its own flow: from the server list to the landing page, and
    // only from there to the list of kinds. An edited source has no such list, so going back
    // closes the form.
    if (m_kind == AddSourceKind::plex && plexBack())
        return;
    if (m_editing) {
        close();
        return;
    }
    m_kind.reset();
    clearMessage();
    emit changed();
}

void AddSourceFormModel::close() {
    // m_closed keeps the closer from running twice. It gets false here because nothing was saved;
    // a successful save passes true.
    if (m_saving || m_closed)
        return;
    m_closed = true;
    if (m_closer)
        m_closer(false);
}

void AddSourceFormModel::clearMessage() {
    m_error.reset();
    m_mismatch.reset();
}

void AddSourceFormModel::setSaving(bool on) {
    m_saving = on;
    emit changed();
}

// ---- Save

void AddSourceFormModel::save() {
    detach(saveTask(), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::saveTask() {
    // m_library is required here, and a save that is already running or has finished turns a
    // second press into nothing.
    if (!m_kind || m_saving || m_closed || !m_library)
        co_return;
    // Plex saves by hand only from its manual step.
    if (m_kind == AddSourceKind::plex && plexStep() != PlexStep::manual)
        co_return;
    // Has to run before m_kind is read in the next step, since an unpacked link can change the
    // kind and runSave must get the new one.
    unwrapCatalogLinkBeforeSave();
    auto run = runSave(*m_kind);
    co_await run;
}

QCoro::Task<> AddSourceFormModel::runSave(AddSourceKind kind) {
    // Both pointers are copied into the coroutine, so the flag and the library outlive the form if
    // it closes during the wait.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SourceFormLibrary> library = m_library;
    m_error.reset();
    m_mismatch.reset();
    setSaving(true);
    // The guide fields are worked out once before the waits. Adding uses the optional values in
    // addGuide; updating takes the raw fields further down.
    const LiveEpgSaveFields guide = epgSaveFields();
    const SourceGuideValues addGuide{guide.epgUrlOrNull(), guide.epgSourceIdOrNull(), guide.epgEnabled};
    // The failure is only kept at first, because the alive check has to come before any member is
    // touched, after success and failure alike.
    std::exception_ptr failure;
    try {
        if (!m_editing) {
            switch (kind) {
            case AddSourceKind::m3u: {
                auto add = library->addM3uSource(m_name, m_playlist, addGuide, m_acceptXtreamPlaylistExport);
                co_await add;
                break;
            }
            case AddSourceKind::xtream: {
                // An empty alternate address is passed as not given, while the password goes
                // through as typed, even when empty.
                auto add = library->addXtreamSource(m_name, m_server, emptyAsNone(m_alternateServer),
                                                    m_username, m_password, addGuide, m_vodEnabled);
                co_await add;
                break;
            }
            case AddSourceKind::stalker: {
                auto add = library->addStalkerSource(m_name, m_server, m_username, emptyAsNone(m_password),
                                                     addGuide);
                co_await add;
                break;
            }
            case AddSourceKind::xmltv: {
                auto add = library->addXmltvSource(m_name, m_epg);
                co_await add;
                break;
            }
            case AddSourceKind::custom: {
                auto add = library->addCustomCatalogSource(m_name, m_catalog, emptyAsNone(m_password));
                co_await add;
                break;
            }
            case AddSourceKind::jellyfin:
            case AddSourceKind::emby:
            case AddSourceKind::plex: {
                const IptvSourceType type = kind == AddSourceKind::emby   ? IptvSourceType::emby
                                            : kind == AddSourceKind::plex ? IptvSourceType::plex
                                                                          : IptvSourceType::jellyfin;
                // The fields are shared between kinds, so m_username may hold text typed for
                // another one; a Plex server added by hand is saved without it.
                const QString username = kind == AddSourceKind::plex ? QString() : m_username;
                auto add = library->addMediaServerSource(type, m_name, m_server, username, m_password, addGuide);
                co_await add;
                break;
            }
            }
        } else {
            // Only the fields that belong to the kind are set; the others keep the defaults of the
            // update.
            SourceDetailsUpdate details;
            switch (kind) {
            case AddSourceKind::m3u:
                details.playlistUrl = m_playlist;
                details.acceptXtreamPlaylistExport = m_acceptXtreamPlaylistExport;
                break;
            case AddSourceKind::xtream:
                details.serverUrl = m_server;
                details.username = m_username;
                details.password = m_password;
                // Passed as typed: an emptied field reaches the library as an empty string,
                // whereas adding a source passes none.
                details.alternateServerUrl = m_alternateServer;
                details.vodEnabled = m_vodEnabled;
                break;
            case AddSourceKind::stalker:
            case AddSourceKind::jellyfin:
            case AddSourceKind::emby:
                details.serverUrl = m_server;
                details.username = m_username;
                details.password = m_password;
                break;
            case AddSourceKind::plex:
                details.serverUrl = m_server;
                // An empty user name is passed as not given, unlike the other server kinds above,
                // which send the empty text.
                details.username = emptyAsNone(m_username);
                details.password = m_password;
                break;
            case AddSourceKind::xmltv:
                details.epgUrl = m_epg;
                break;
            case AddSourceKind::custom:
                details.playlistUrl = m_catalog;
                details.password = m_password;
                break;
            }
            // A guide source has already put its own address into epgUrl, which the guide choice
            // would overwrite; a JSON catalogue has no guide choice.
            if (kind != AddSourceKind::xmltv && kind != AddSourceKind::custom) {
                details.epgUrl = guide.epgUrl;
                details.epgSourceId = guide.epgSourceId;
                details.epgEnabled = guide.epgEnabled;
            }
            auto update = library->updateSourceDetails(m_name, m_editing->id, std::move(details));
            co_await update;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers a form destroyed during the wait: neither the result nor the error has anywhere to
    // go.
    if (!*alive)
        co_return;
    if (!failure) {
        // The members are set directly so that listeners of changed() see the form as closed and
        // no longer saving at once. The closer runs last, and the coroutine touches no member
        // after it.
        m_saving = false;
        m_closed = true;
        emit changed();
        if (m_closer)
            m_closer(true);
        co_return;
    }
    try {
        // Thrown again to sort it by type. A mismatch is kept beside its text, because the switch
        // button needs the expected and detected kinds; other errors become scrubbed text only.
        std::rethrow_exception(failure);
    } catch (const SourceKindMismatchException &mismatch) {
        m_mismatch = mismatch;
        m_error = localizedSourceMismatch(table(), mismatch);
    } catch (...) {
        m_error = formatError(failure);
    }
    // Emits changed() after the error is set, so the message and the released buttons appear
    // together.
    setSaving(false);
}

void AddSourceFormModel::applyMismatchSuggestion() {
    detach(applyMismatchSuggestionTask(), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::applyMismatchSuggestionTask() {
    if (!m_mismatch || m_editing || m_saving || m_closed)
        co_return;
    using E = SourceContentExpectation;
    using C = SourceContentKind;
    // Copied now, because clearMessage() below resets m_mismatch.
    const E expected = m_mismatch->expected();
    const C detected = m_mismatch->detected();
    std::optional<AddSourceKind> saveAs;
    // A catalogue found behind a playlist address: the address moves to the catalogue field, where
    // applyLocation also settles whether it is a file, and the form saves again as a catalogue.
    if (expected == E::m3uPlaylist && detected == C::jsonCatalog) {
        const QString location = m_playlist.trimmed();
        m_kind = AddSourceKind::custom;
        applyLocation(SourceLocationField::catalog, location);
        saveAs = AddSourceKind::custom;
    } else if ((expected == E::m3uPlaylist || expected == E::jsonCatalog) && detected == C::xmlEpg) {
        // Has to be read before m_kind changes, as the kind tells which field holds the address.
        const QString location = (m_kind == AddSourceKind::custom ? m_catalog : m_playlist).trimmed();
        m_kind = AddSourceKind::xmltv;
        applyLocation(SourceLocationField::epg, location);
        saveAs = AddSourceKind::xmltv;
    } else if (expected == E::jsonCatalog && detected == C::iptvM3u) {
        const QString location = m_catalog.trimmed();
        m_kind = AddSourceKind::m3u;
        applyLocation(SourceLocationField::playlist, location);
        saveAs = AddSourceKind::m3u;
    } else if (expected == E::m3uPlaylist && detected == C::xtreamCodes) {
        // An address that is recognised as an Xtream panel is taken apart into server, user and
        // password. Parts it lacks leave the fields as they are.
        if (const auto panel = tryDetectXtreamUrl(m_playlist)) {
            m_server = panel->baseUrl;
            if (panel->username)
                m_username = *panel->username;
            if (panel->password)
                m_password = *panel->password;
            m_acceptXtreamPlaylistExport = false;
        }
        // saveAs stays empty here, so the form stops at the Xtream fields instead of saving at
        // once, and the login can be checked or completed first.
        m_kind = AddSourceKind::xtream;
    } else {
        // Other pairs, such as an HLS stream, have no kind to switch to and leave the message in
        // place.
        co_return;
    }
    clearMessage();
    // The new kind and its field are shown before the second save begins, so an error from that
    // save appears in the right form.
    emit changed();
    if (saveAs) {
        auto again = runSave(*saveAs);
        co_await again;
    }
}

void AddSourceFormModel::continueAsM3u() {
    detach(continueAsM3uTask(), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::continueAsM3uTask() {
    if (!offersContinueAsM3u() || m_saving || m_closed)
        co_return;
    // Makes the library take an Xtream export as a plain playlist. It stays set for later saves of
    // this form, until a switch to Xtream that recognises the address clears it.
    m_acceptXtreamPlaylistExport = true;
    auto again = runSave(m_kind.value_or(AddSourceKind::m3u));
    co_await again;
}

// ---- Plex sign-in

namespace {

const QString kPlexFastLiveName = QStringLiteral("Plex Live TV & Movies");
const QString kPlexFastLiveUser = QStringLiteral("plex-fast");

SourceGuideValues guideValuesOf(const LiveEpgSaveFields &guide) {
    return {guide.epgUrlOrNull(), guide.epgSourceIdOrNull(), guide.epgEnabled};
}

// Compares names exactly. It tells a name that probably came from the server list from one the
// user made up, which must not be replaced.
bool namesAServer(const QString &name, const QList<PlexServerResource> &servers) {
    for (const PlexServerResource &server : servers) {
        if (server.name == name)
            return true;
    }
    return false;
}

} // namespace

AddSourceFormModel::PlexStep AddSourceFormModel::plexStep() const {
    // The step is derived, not stored, and the order of the tests is its priority: a server list
    // beats the wait, and the wait beats the manual fields. Leaving a step therefore means
    // clearing its member.
    if (m_plexServers)
        return PlexStep::picker;
    if (m_plexWaiting)
        return PlexStep::waiting;
    if (m_plexManual)
        return PlexStep::manual;
    return PlexStep::landing;
}

QString AddSourceFormModel::plexStepName() const {
    switch (plexStep()) {
    case PlexStep::waiting:
        return QStringLiteral("waiting");
    case PlexStep::picker:
        return QStringLiteral("picker");
    case PlexStep::manual:
        return QStringLiteral("manual");
    case PlexStep::landing:
        break;
    }
    return QStringLiteral("landing");
}

QString AddSourceFormModel::plexServerDetail(const PlexServerResource &server) {
    // An owned server that is present with two connections reads "Owned · online · 2 connections";
    // a shared one that is absent with one connection reads "Shared · 1 connection".
    QStringList parts{server.owned ? QStringLiteral("Owned") : QStringLiteral("Shared")};
    if (server.presence)
        parts << QStringLiteral("online");
    const qsizetype count = server.connections.size();
    parts << QString::number(count) + (count == 1 ? QStringLiteral(" connection") : QStringLiteral(" connections"));
    return parts.join(QStringLiteral(" · "));
}

QVariantList AddSourceFormModel::plexServerRows() const {
    QVariantList rows;
    if (!m_plexServers)
        return rows;
    // The rows keep the order of the server list, because pickPlexServer takes a row's index as an
    // index into that list.
    for (const PlexServerResource &server : *m_plexServers)
        rows << QVariantMap{{QStringLiteral("name"), server.name},
                            {QStringLiteral("detail"), plexServerDetail(server)}};
    return rows;
}

void AddSourceFormModel::clearPlexMembers() {
    // The new number makes a running sign-in outdated, so its late answer cannot fill the cleared
    // members.
    ++m_plexSignIn;
    m_plexManual = false;
    m_plexWaiting = false;
    m_plexCancelled = false;
    m_plexPin.reset();
    m_plexServers.reset();
    m_plexAccountToken.reset();
}

void AddSourceFormModel::resetPlexFlow() {
    // The running sign-in, if any, is no longer the newest and stores nothing;
    // its busy state ends here.
    ++m_plexSignIn;
    // Stays set until a new sign-in starts or the flow is entered again, so a poll that is still
    // running sees the cancellation at its next check.
    m_plexCancelled = true;
    m_plexManual = false;
    m_plexWaiting = false;
    m_plexPin.reset();
    m_plexServers.reset();
    m_plexAccountToken.reset();
    m_saving = false;
    // The poll ends at its next wait instead of a second later.
    m_plexWake->nudge();
}

bool AddSourceFormModel::plexBack() {
    if (m_plexServers || m_plexWaiting) {
        // The reset also clears the manual flag, so for an edited source it is set again
        // afterwards and Back leads to the manual fields. A new source ends up at the landing
        // page.
        resetPlexFlow();
        if (m_editing)
            m_plexManual = true;
        m_error.reset();
        emit changed();
        return true;
    }
    // For a new source the manual step lies behind the landing page. For an edited one it is the
    // first step, so false is returned and back() closes the form.
    if (m_plexManual && !m_editing) {
        resetPlexFlow();
        m_error.reset();
        emit changed();
        return true;
    }
    return false;
}

void AddSourceFormModel::startPlexSignIn() {
    detach(startPlexSignInTask(), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::startPlexSignInTask() {
    if (m_kind != AddSourceKind::plex || m_saving || m_closed || !m_library)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SourceFormLibrary> library = m_library;
    // Each start takes a fresh number. If sign-in 3 is waiting and a reset moves the counter to 4,
    // sign-in 3 sees the difference and drops its result.
    const std::uint64_t signIn = ++m_plexSignIn;
    m_saving = true;
    m_error.reset();
    m_plexCancelled = false;
    emit changed();
    // The alive flag is tested first, and the short circuit keeps the members of a destroyed form
    // from being read. The same test is handed to the library so that its poll can end early.
    const auto stale = [this, alive, signIn] { return !*alive || m_plexCancelled || m_plexSignIn != signIn; };
    std::exception_ptr failure;
    try {
        auto beginning = library->beginPlexSignIn();
        const PlexPinRequest pin = co_await beginning;
        if (stale())
            co_return;
        m_plexPin = pin;
        m_plexWaiting = true;
        // Released during the browser wait, because back() refuses to act while saving and the
        // user must be able to leave.
        m_saving = false;
        emit changed();
        // Opened after the wait state is set; if no browser starts, the message then appears on
        // the waiting step.
        openPlexAuthUrl(pin.authUrl);
        // The shared wake lets nudgePlexSignIn and resetPlexFlow cut a pause of the poll short.
        auto waiting = library->completePlexSignIn(pin, stale, m_plexWake);
        const QString token = co_await waiting;
        if (stale())
            co_return;
        // Awaited inside the try block, so a failure to list the servers is handled like a failed
        // sign-in.
        auto finishing = finishPlexSignIn(token, signIn);
        co_await finishing;
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer sign-in, or the reset that ended this one, owns the state now.
    if (!failure || !*alive || m_plexSignIn != signIn)
        co_return;
    if (m_plexCancelled) {
        resetPlexFlow();
        m_error.reset();
    } else {
        // Ending the wait leads back to the landing or manual step, where the error shows and a
        // new sign-in can start.
        m_plexWaiting = false;
        m_plexPin.reset();
        m_saving = false;
        m_error = formatError(failure);
    }
    emit changed();
}

QCoro::Task<> AddSourceFormModel::finishPlexSignIn(QString token, std::uint64_t signIn) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SourceFormLibrary> library = m_library;
    // Set again after the browser wait, so Back and the other steps stay blocked while the servers
    // are listed.
    m_saving = true;
    // Stored before the request, so that formatError can remove the token from the text if listing
    // fails.
    m_plexAccountToken = token;
    emit changed();
    auto listing = library->listPlexServers(token);
    const QList<PlexServerResource> servers = co_await listing;
    // The same three tests as in startPlexSignInTask: the answer to a cancelled or replaced
    // sign-in is dropped before it reaches the form.
    if (!*alive || m_plexCancelled || m_plexSignIn != signIn)
        co_return;
    m_plexAccountToken = token;
    m_plexServers = servers;
    m_plexWaiting = false;
    m_plexPin.reset();
    m_saving = false;
    // The browser message belonged to the wait.
    m_error.reset();
    // Suggests a name only for a blank field. The first owned server that is online wins, then the
    // first owned one, then the first of the list: with A shared, B owned but offline and C owned
    // and online, the name is C; without C it is B. The check for an empty list protects front().
    if (m_name.trimmed().isEmpty() && !servers.isEmpty()) {
        const PlexServerResource *preferred = nullptr;
        for (const PlexServerResource &s : servers) {
            if (!preferred && s.owned && s.presence)
                preferred = &s;
        }
        for (const PlexServerResource &s : servers) {
            if (!preferred && s.owned)
                preferred = &s;
        }
        m_name = (preferred ? *preferred : servers.front()).name;
    }
    emit changed();
}

void AddSourceFormModel::openPlexAuthUrl(const QString &url) {
    // Without a browser callback, or when it reports failure, the address is shown for opening by
    // hand.
    if (m_openBrowser && m_openBrowser(url))
        return;
    // The query and fragment are removed, so the message shows just the host and path. Without its
    // scheme the text starts with two slashes, which are cut next: "//host/path" becomes
    // "host/path".
    QString page = QUrl(url).toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment);
    if (page.startsWith(QStringLiteral("//")))
        page = page.mid(2);
    m_error = QStringLiteral("Could not open a browser. Open ") + page +
              QStringLiteral(" manually, allow KIVO, then return here.");
    emit changed();
}

void AddSourceFormModel::openPlexSignIn() {
    // Opens the same page again, with the same PIN, while the wait is still running.
    if (m_plexPin && m_plexWaiting)
        openPlexAuthUrl(m_plexPin->authUrl);
}

void AddSourceFormModel::nudgePlexSignIn() {
    // Makes the poll ask right away instead of at its next interval; outside a wait there is
    // nothing to wake.
    if (m_plexWaiting && !m_plexCancelled)
        m_plexWake->nudge();
}

void AddSourceFormModel::applicationResumed() {
    nudgePlexSignIn();
}

void AddSourceFormModel::cancelPlexSignIn() {
    // A pick in progress runs to its end.
    if (m_kind != AddSourceKind::plex || (m_saving && plexStep() == PlexStep::picker))
        return;
    resetPlexFlow();
    m_error.reset();
    emit changed();
}

void AddSourceFormModel::usePlexServerUrlToken() {
    if (m_saving || m_kind != AddSourceKind::plex)
        return;
    m_plexManual = true;
    m_error.reset();
    emit changed();
}

void AddSourceFormModel::signInWithPlexInstead() {
    // Leads an edited source from the manual fields to the landing page. A new source gets there
    // with Back, so it is turned away here.
    if (m_saving || !m_editing || m_kind != AddSourceKind::plex)
        return;
    m_plexManual = false;
    m_plexCancelled = false;
    m_error.reset();
    emit changed();
}

void AddSourceFormModel::pickPlexServer(int index) {
    detach(pickPlexServerTask(index), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::pickPlexServerTask(int index) {
    // The index comes from the view, so it is checked against the current list before at(), which
    // requires a valid one. The token from the sign-in is needed too.
    if (m_saving || m_closed || !m_library || !m_plexServers || !m_plexAccountToken || index < 0 ||
        index >= m_plexServers->size())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SourceFormLibrary> library = m_library;
    // The server, name, guide and token are copied, so the request does not depend on form members
    // during the wait.
    const PlexServerResource server = m_plexServers->at(index);
    const QString typed = m_name.trimmed();
    // A blank name, or one equal to any listed server, gives way to the picked server's name. With
    // "Den" suggested and "Attic" picked, the source is saved as "Attic"; a typed "My films"
    // stays.
    const QString name = typed.isEmpty() || namesAServer(typed, *m_plexServers) ? server.name : typed;
    const SourceGuideValues guide = guideValuesOf(epgSaveFields());
    const QString token = *m_plexAccountToken;
    m_saving = true;
    m_error.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        if (!m_editing) {
            auto adding = library->addPlexServerFromAccount(guide, name, token, server);
            co_await adding;
        } else {
            auto updating = library->updatePlexServerFromAccount(guide, name, token, server, m_editing->id);
            co_await updating;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!failure) {
        // Ends like runSave: the closed state is announced first, and the closer runs last.
        m_saving = false;
        m_closed = true;
        emit changed();
        if (m_closer)
            m_closer(true);
        co_return;
    }
    // The server list and the token are kept, so the form stays at the picker and another server
    // can be tried.
    m_error = formatError(failure);
    setSaving(false);
}

void AddSourceFormModel::pickPlexFastLive() {
    detach(pickPlexFastLiveTask(), kAddSourceFormModelTag);
}

QCoro::Task<> AddSourceFormModel::pickPlexFastLiveTask() {
    // This entry needs the account token but no picked server, so it also works when the account
    // lists none.
    const QString token = m_plexAccountToken.value_or(QString()).trimmed();
    if (token.isEmpty() || m_saving || m_closed || !m_library)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SourceFormLibrary> library = m_library;
    const QString typed = m_name.trimmed();
    // Follows the rule of pickPlexServerTask, with the entry's fixed name counted among the
    // suggested ones: a blank, suggested or server name becomes the fixed name, and only a name of
    // the user's own is kept.
    const QString name =
        typed.isEmpty() || typed == kPlexFastLiveName || namesAServer(typed, m_plexServers.value_or(QList<PlexServerResource>{}))
            ? kPlexFastLiveName
            : typed;
    const LiveEpgSaveFields fields = epgSaveFields();
    m_saving = true;
    m_error.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        if (!m_editing) {
            auto adding = library->addPlexFastLiveFromAccount(token, guideValuesOf(fields), name);
            co_await adding;
        } else {
            // There is no separate update call for this entry. The edited source is rewritten
            // through the general one, with the fixed server address and user name, and the
            // account token as its password.
            SourceDetailsUpdate details;
            details.serverUrl = library->plexFastLiveServerUrl();
            details.username = kPlexFastLiveUser;
            details.password = token;
            details.epgUrl = fields.epgUrl;
            details.epgSourceId = fields.epgSourceId;
            details.epgEnabled = fields.epgEnabled;
            auto updating = library->updateSourceDetails(name, m_editing->id, std::move(details));
            co_await updating;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!failure) {
        m_saving = false;
        m_closed = true;
        emit changed();
        if (m_closer)
            m_closer(true);
        co_return;
    }
    m_error = formatError(failure);
    setSaving(false);
}

} // namespace kivo
