#pragma once

#include "core/json.h"

#include <QString>

namespace kivo {

class AppLocalizations;

// Every text of the phone remote's pages and of its server's error replies,
// in the TV's UI language.
struct TvRemoteUiStrings {
    QString lang = QStringLiteral("en");
    QString title;
    QString subtitle;
    QString tabSearch;
    QString tabChannel;
    QString tabPaste;
    QString searchLabel;
    QString searchHelp;
    QString searchHint;
    QString sendSearch;
    QString channelLabel;
    QString channelHelp;
    QString channelHint;
    QString sendChannel;
    QString pasteLabel;
    QString pasteHelp;
    QString pasteHint;
    QString sendPaste;
    QString sending;
    QString sent;
    QString lastSentPrefix;
    QString expiredTitle;
    QString expiredBody;
    QString errorFailed;
    QString errorSearchRequired;
    QString errorChannelRequired;
    QString errorChannelInvalid;
    QString errorUrlRequired;
    QString errorUrlInvalid;
    QString errorBadToken;
    QString errorInvalidJson;

    // The texts the page script needs: status words and one entry per error code.
    Json toJsMap() const;
    // The text for an error code; errorFailed for an unknown one.
    QString errorForCode(const QString &code) const;
};

TvRemoteUiStrings tvRemoteUiStringsFor(const AppLocalizations &l10n, const QString &languageTag);

// "&" first, then "<", ">", the double quote and the apostrophe.
QString htmlEscape(const QString &text);
// The remote page: three tabs that post to /api/remote.
QString buildTvRemoteFormHtml(const TvRemoteUiStrings &strings);
// Shown for a page request without a valid token.
QString buildTvRemoteExpiredHtml(const TvRemoteUiStrings &strings);

} // namespace kivo
