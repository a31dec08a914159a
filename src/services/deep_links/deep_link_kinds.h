#pragma once

#include "core/uri.h"

#include <QString>
#include <QStringList>

namespace kivo {

// The host names of the program's web site whose add and pair paths count as
// program links: the bare name and its "www." form. KIVO_WEB_HOST overrides
// the bare name.
QStringList kivoWebHosts();

// The scheme is "kivo".
bool isKivoDeepLink(const Uri &uri);
// kivo://add..., a web-site add path, or a bare add path.
bool isKivoAddSourceLink(const Uri &uri);
// kivo://pair..., a web-site pair path, or a bare pair path.
bool isKivoPairLink(const Uri &uri);
// The Plex sign-in callback: kivo://plex-auth, or a kivo: link with a
// plex-auth path.
bool isKivoPlexAuthLink(const Uri &uri);
// content:, file:, magnet:, or http(s) with a host; never an add or pair link.
bool isExternalMediaScheme(const Uri &uri);
// A kivo: link, an add or pair link, or an external media link.
bool isExternalDeepLink(const Uri &uri);
// The same for a text; false when it does not parse.
bool isExternalDeepLink(const QString &text);

} // namespace kivo
