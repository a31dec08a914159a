#pragma once

#include "core/enum_names.h"

#include <QLatin1String>
#include <QString>
#include <optional>

namespace kivo {

struct IptvSource;

// The guide choice of a live source in the add-source form; never stored.
enum class LiveEpgInput { off, provider, urlOrFile, attached };
inline constexpr EnumNames<LiveEpgInput, 4> kLiveEpgInputNames{"LiveEpgInput",
                                                              {"off", "provider", "urlOrFile", "attached"}};
// Drop-down values of the first three choices.
inline constexpr QLatin1String kLiveEpgOffValue("__epg_off__");
inline constexpr QLatin1String kLiveEpgProviderValue("__epg_provider__");
inline constexpr QLatin1String kLiveEpgUrlValue("__epg_url__");

// What the source's own guide is called in the form.
enum class LiveEpgProviderKind { playlist, iptvProvider, mediaServer };
inline constexpr EnumNames<LiveEpgProviderKind, 3> kLiveEpgProviderKindNames{
    "LiveEpgProviderKind", {"playlist", "iptvProvider", "mediaServer"}};

// The three guide fields stored on a source.
struct LiveEpgSaveFields {
    bool epgEnabled = false;
    QString epgSourceId;
    QString epgUrl;

    // The trimmed field, or nothing when it trims to nothing.
    std::optional<QString> epgSourceIdOrNull() const;
    std::optional<QString> epgUrlOrNull() const;
};

// Turning the guide off keeps the typed address and the attached id.
LiveEpgSaveFields liveEpgSaveFields(const std::optional<QString> &attachedSourceId, LiveEpgInput input,
                                    const QString &typedUrl);
// off unless enabled; then attached, urlOrFile or provider by which field is set.
LiveEpgInput liveEpgInputFromFields(bool epgEnabled, const std::optional<QString> &epgUrl,
                                    const std::optional<QString> &epgSourceId);
// The attached guide's address when the source has an attached id and the
// caller found one, else the source's own guide address; trimmed.
std::optional<QString> xmltvUrlForLiveSource(const IptvSource &source, const std::optional<QString> &attachedEpgUrl);

} // namespace kivo
