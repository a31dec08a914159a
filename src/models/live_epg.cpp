#include "models/live_epg.h"

#include "models/iptv_source.h"

namespace kivo {

namespace {

std::optional<QString> trimmedOrNull(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}

} // namespace

std::optional<QString> LiveEpgSaveFields::epgSourceIdOrNull() const { return trimmedOrNull(epgSourceId); }

std::optional<QString> LiveEpgSaveFields::epgUrlOrNull() const { return trimmedOrNull(epgUrl); }

LiveEpgSaveFields liveEpgSaveFields(const std::optional<QString> &attachedSourceId, LiveEpgInput input,
                                    const QString &typedUrl) {
    const QString attached = attachedSourceId.value_or(QString());
    switch (input) {
    case LiveEpgInput::off:
        return {false, attached, typedUrl};
    case LiveEpgInput::provider:
        return {true, QString(), QString()};
    case LiveEpgInput::urlOrFile:
        return {true, QString(), typedUrl};
    case LiveEpgInput::attached:
        return {true, attached, QString()};
    }
    return {};
}

LiveEpgInput liveEpgInputFromFields(bool epgEnabled, const std::optional<QString> &epgUrl,
                                    const std::optional<QString> &epgSourceId) {
    if (!epgEnabled)
        return LiveEpgInput::off;
    if (trimmedOrNull(epgSourceId))
        return LiveEpgInput::attached;
    if (trimmedOrNull(epgUrl))
        return LiveEpgInput::urlOrFile;
    return LiveEpgInput::provider;
}

std::optional<QString> xmltvUrlForLiveSource(const IptvSource &source, const std::optional<QString> &attachedEpgUrl) {
    if (trimmedOrNull(source.epgSourceId)) {
        if (auto attached = trimmedOrNull(attachedEpgUrl))
            return attached;
    }
    return trimmedOrNull(source.epgUrl);
}

} // namespace kivo
