/*
 * Maps the guide choice of a source form to drop-down values and back. The LiveEpgPicker functions
 * hold the rules and keep no state; the model stores the kind, input, attached id and guide
 * sources, and derives the entries, value and index from them on each read. The setters emit
 * changed so that QML reads again. A pick travels the other way, through the callback to the
 * owner, and leaves the stored choice as it was.
 */
#include "widgets/live_epg_source_picker.h"

#include "l10n/texts.h"
#include "models/iptv_source.h"
#include "widgets/assign_field.h"
#include "widgets/pin_entry_model.h"

#include <algorithm>

namespace kivo {

namespace {

// An empty id is never known, even if a source in the list has an empty id.
bool knownId(const QString &id, const std::vector<LiveEpgGuideOption> &sources) {
    return !id.isEmpty() && std::any_of(sources.begin(), sources.end(),
                                        [&id](const LiveEpgGuideOption &s) { return s.id == id; });
}

} // namespace

QString LiveEpgPicker::valueFor(LiveEpgInput input, const std::optional<QString> &attachedSourceId,
                                const std::vector<LiveEpgGuideOption> &guideSources) {
    switch (input) {
    case LiveEpgInput::off:
        return kLiveEpgOffValue;
    case LiveEpgInput::provider:
        return kLiveEpgProviderValue;
    case LiveEpgInput::urlOrFile:
        return kLiveEpgUrlValue;
    case LiveEpgInput::attached:
        break;
    }
    // Only the attached input gets here. The trimmed id is both compared and returned, so " g1 "
    // selects the source "g1"; a missing id becomes an empty one and ends at the provider value.
    const QString id = attachedSourceId.value_or(QString()).trimmed();
    return knownId(id, guideSources) ? id : QString(kLiveEpgProviderValue);
}

std::optional<LiveEpgPick> LiveEpgPicker::pick(const QString &value,
                                               const std::optional<QString> &attachedSourceId) {
    if (value.isEmpty())
        return std::nullopt;
    if (value == kLiveEpgOffValue)
        return LiveEpgPick{LiveEpgInput::off, attachedSourceId};
    if (value == kLiveEpgProviderValue)
        return LiveEpgPick{LiveEpgInput::provider, std::nullopt};
    if (value == kLiveEpgUrlValue)
        return LiveEpgPick{LiveEpgInput::urlOrFile, std::nullopt};
    // Whatever is not one of the three fixed values is taken as a guide source id, without a check
    // against the list. Callers should pass a value from entries().
    return LiveEpgPick{LiveEpgInput::attached, value};
}

double LiveEpgPicker::menuHeight(double windowHeight) {
    // A window of 600 gives 240, one of 300 gives 120 and is raised to 160, and one of 1000 gives
    // 400 and is cut to 360.
    return std::clamp(windowHeight * 0.4, 160.0, 360.0);
}

QString LiveEpgPicker::providerCaption(const AppLocalizations &texts, LiveEpgProviderKind kind) {
    switch (kind) {
    case LiveEpgProviderKind::playlist:
        return texts.epgSourceFromPlaylist();
    case LiveEpgProviderKind::iptvProvider:
        return texts.epgSourceFromProvider();
    case LiveEpgProviderKind::mediaServer:
        return texts.epgSourceServerGuide();
    }
    return texts.epgSourceFromPlaylist();
}

QString LiveEpgPicker::helpText(const AppLocalizations &texts, LiveEpgProviderKind kind) {
    return kind == LiveEpgProviderKind::mediaServer ? texts.epgSourceHelpMediaServer()
                                                    : texts.epgSourceHelpIptv();
}

LiveEpgSourcePickerModel::LiveEpgSourcePickerModel(QObject *parent) : QObject(parent) {}

QObject *LiveEpgSourcePickerModel::texts() const {
    return m_texts.data();
}

void LiveEpgSourcePickerModel::setTexts(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // The texts can change while the same object stays bound, so its currentChanged is passed on
    // as changed and QML reads the captions again.
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &LiveEpgSourcePickerModel::changed);
    emit changed();
}

void LiveEpgSourcePickerModel::setProviderKind(LiveEpgProviderKind kind) {
    if (assignField(m_kind, kind))
        emit changed();
}

void LiveEpgSourcePickerModel::setInput(LiveEpgInput input, std::optional<QString> attachedSourceId) {
    // Both fields are assigned before the test. Writing the calls straight into the || would skip
    // the second one whenever the first had changed something.
    const bool a = assignField(m_input, input);
    const bool b = assignField(m_attached, std::move(attachedSourceId));
    if (a || b)
        emit changed();
}

void LiveEpgSourcePickerModel::setGuideSources(std::vector<LiveEpgGuideOption> sources) {
    if (assignField(m_sources, std::move(sources)))
        emit changed();
}

void LiveEpgSourcePickerModel::setGuideSources(const std::vector<IptvSource> &sources) {
    std::vector<LiveEpgGuideOption> options;
    options.reserve(sources.size());
    for (const IptvSource &s : sources)
        options.push_back({s.id, s.name});
    // Hands over to the overload for options, so the comparison and the signal stay in one place.
    setGuideSources(std::move(options));
}

QString LiveEpgSourcePickerModel::label() const {
    return textTableOf(m_texts).epgSourceLabel();
}

QString LiveEpgSourcePickerModel::helpText() const {
    return LiveEpgPicker::helpText(textTableOf(m_texts), m_kind);
}

QVariantList LiveEpgSourcePickerModel::entries() const {
    const AppLocalizations t = textTableOf(m_texts);
    const auto entry = [](const QString &value, const QString &caption) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("caption"), caption}};
    };
    // The order matters: currentIndex counts on these three fixed entries coming first and on the
    // sources following in list order.
    QVariantList out{entry(kLiveEpgOffValue, t.epgSourceOff()),
                     entry(kLiveEpgProviderValue, LiveEpgPicker::providerCaption(t, m_kind)),
                     entry(kLiveEpgUrlValue, t.epgSourceUrlOrFile())};
    for (const LiveEpgGuideOption &s : m_sources)
        out.append(entry(s.id, s.name));
    return out;
}

QString LiveEpgSourcePickerModel::value() const {
    return LiveEpgPicker::valueFor(m_input, m_attached, m_sources);
}

// Must match the order of entries(): the fixed values are rows 0 to 2, and source i is row i + 3,
// so the second source is row 4. With duplicate ids the first one wins.
int LiveEpgSourcePickerModel::currentIndex() const {
    const QString v = value();
    if (v == kLiveEpgOffValue)
        return 0;
    if (v == kLiveEpgProviderValue)
        return 1;
    if (v == kLiveEpgUrlValue)
        return 2;
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].id == v)
            return int(i) + 3;
    return 1;
}

void LiveEpgSourcePickerModel::pick(const QString &value) {
    const std::optional<LiveEpgPick> p = LiveEpgPicker::pick(value, m_attached);
    if (!p)
        return;
    // The stored input and id are not touched here, so value() keeps giving the old choice until
    // the owner calls setInput. Picking the current value again is reported like any other pick.
    if (m_onChanged)
        m_onChanged(p->input, p->sourceId);
    emit picked();
}

} // namespace kivo
