/*
 * Builds the HTML a phone's browser gets from the remote server: a form page with three tabs, and
 * a page saying the session has expired. The texts start in AppLocalizations, are copied once into
 * a TvRemoteUiStrings, and from there reach the browser two ways: HTML-escaped in the markup, and
 * as a JSON object named S for the script. The builders keep no state, so the same strings give
 * the same page. The style, markup and script are tied together by element ids and class names,
 * and the error codes by the keys of S, so a rename has to be made in each place.
 */
#include "services/pairing/tv_remote_page.h"

#include "core/json_read.h"
#include "l10n/app_localizations.h"

namespace kivo {

namespace {

// The "on" class decides what is visible: a .panel is not displayed until it also has it, and the
// script moves that class from tab to tab. The .status and .last rules set no display value on
// purpose, because one would override the hidden attribute that keeps both boxes out of sight
// while they are empty.
const char kRemotePageStyle[] = R"CSS(
:root{--bg:#0B0C0F;--bg-deep:#08090C;--card:#14161C;--surface-high:#1C1F28;--border:#2A2F3A;
--accent:#E11D48;--accent-hi:#F43F5E;--accent-soft:rgba(225, 29, 72, 0.20);--text:#F4F5F7;
--muted:#9AA3B2;--dim:#6C7484;--ok:#22C55E;--err:#F87171}
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{background:linear-gradient(180deg,var(--bg),var(--bg-deep));color:var(--text);
font-family:"Segoe UI",system-ui,-apple-system,sans-serif;padding:24px 16px;min-height:100vh}
.card{max-width:440px;margin:0 auto;background:var(--card);border:1px solid var(--border);
border-radius:18px;padding:22px;box-shadow:0 12px 40px rgba(0,0,0,.45)}
.brand{font-size:12px;letter-spacing:.18em;text-transform:uppercase;color:var(--accent-hi);font-weight:700}
h1{font-size:24px;margin:6px 0 6px}
.lede{color:var(--muted);margin:0 0 18px;line-height:1.4}
.tabs{display:flex;gap:6px;margin-bottom:16px}
.tab{flex:1 1 0;padding:10px 4px;border-radius:10px;border:1px solid var(--border);
background:transparent;color:var(--muted);font:inherit;font-size:14px;cursor:pointer}
.tab.on{background:var(--accent-soft);color:var(--text);border-color:var(--accent)}
.panel{display:none}
.panel.on{display:block}
.help{color:var(--muted);font-size:14px;margin:0 0 12px}
label{display:block;color:var(--dim);font-size:13px;margin:0 0 6px}
input,textarea{width:100%;font:inherit;font-size:16px;color:var(--text);background:var(--surface-high);
border:1px solid var(--border);border-radius:10px;padding:12px;outline:none}
input:focus,textarea:focus{border-color:var(--accent);box-shadow:0 0 0 3px var(--accent-soft)}
textarea{min-height:96px;resize:vertical}
button.primary{width:100%;margin-top:12px;padding:13px;border:0;border-radius:10px;
background:linear-gradient(180deg,var(--accent-hi),var(--accent));color:#fff;font:inherit;
font-weight:600;cursor:pointer}
.status{margin-top:14px;padding:10px 12px;border:1px solid var(--border);border-radius:10px;font-size:14px}
.status.ok{color:var(--ok)}
.status.err{color:var(--err)}
.last{margin-top:10px;color:var(--muted);font-size:13px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
)CSS";

// Runs as soon as it is parsed, so S and the elements it looks up must come before it. The token
// is read from the page's own "t" query value and sent back in each JSON body. A reply counts as
// success when the HTTP status is fine and "ok" is exactly true; otherwise localizeError picks the
// S text for the code, then the server's "error", then errorFailed. The hasOwnProperty test keeps
// a code like "toString" from matching an inherited member. Enter sends from the two one-line
// inputs, but in the paste box it starts a new line.
const char kRemotePageScript[] = R"JS(
var token = new URLSearchParams(location.search).get("t") || "";
var statusBox = document.getElementById("status");
var lastBox = document.getElementById("last");
function setStatus(kind, text) {
  statusBox.hidden = !text;
  statusBox.className = "status" + (kind ? " " + kind : "");
  statusBox.textContent = text || "";
}
function setLast(value) {
  if (!value) { lastBox.hidden = true; lastBox.textContent = ""; return; }
  lastBox.hidden = false;
  lastBox.textContent = S.lastSentPrefix + ": " + value;
}
document.querySelectorAll(".tab").forEach(function (tab) {
  tab.addEventListener("click", function () {
    document.querySelectorAll(".tab").forEach(function (t) {
      t.classList.remove("on"); t.setAttribute("aria-selected", "false");
    });
    document.querySelectorAll(".panel").forEach(function (p) { p.classList.remove("on"); });
    tab.classList.add("on");
    tab.setAttribute("aria-selected", "true");
    document.getElementById("panel-" + tab.getAttribute("data-tab")).classList.add("on");
    setStatus("", "");
  });
});
function localizeError(data, fallback) {
  if (data && data.code && Object.prototype.hasOwnProperty.call(S, data.code)) return S[data.code];
  if (data && data.error) return String(data.error);
  return fallback || S.errorFailed;
}
async function postRemote(kind, value) {
  setStatus("", S.sending);
  var res = await fetch("/api/remote", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ token: token, kind: kind, value: value })
  });
  var data = {};
  try { data = await res.json(); } catch (e) { data = {}; }
  if (!data || typeof data !== "object") data = {};
  if (!res.ok || data.ok !== true) throw new Error(localizeError(data, S.errorFailed));
  setStatus("ok", S.sent);
  setLast(String(value).trim());
}
function wire(buttonId, fieldId, kind, enterSends) {
  var button = document.getElementById(buttonId);
  var field = document.getElementById(fieldId);
  button.addEventListener("click", function () {
    postRemote(kind, field.value).catch(function (e) {
      setStatus("err", (e && e.message) || S.errorFailed);
    });
  });
  if (enterSends) {
    field.addEventListener("keydown", function (e) {
      if (e.key === "Enter") { e.preventDefault(); button.click(); }
    });
  }
}
wire("sendSearch", "search", "search", true);
wire("sendChannel", "channel", "channel", true);
wire("sendPaste", "paste", "paste", false);
)JS";

// Wraps a body in the full document with its head and inline style. Only lang is escaped here;
// body and title go in as they are, so callers must pass a title that is already escaped and a
// body whose texts are. Escaping title here as well would show "&amp;amp;" for a plain "&".
QString remotePageShell(const QString &body, const QString &lang, const QString &title) {
    return QStringLiteral("<!doctype html>\n<html lang=\"") + htmlEscape(lang) +
           QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, "
                          "viewport-fit=cover\">\n"
                          "<meta name=\"color-scheme\" content=\"dark\">\n"
                          "<meta name=\"theme-color\" content=\"#0B0C0F\">\n<title>") +
           title + QStringLiteral(" · KIVO</title>\n<style>") + QString::fromUtf8(kRemotePageStyle) +
           QStringLiteral("</style>\n</head>\n<body>\n") + body + QStringLiteral("\n</body>\n</html>\n");
}

} // namespace

// The result fits both element text and quoted attributes, since both quote characters are
// replaced. Were "&" replaced last, "<" would first become "&lt;" and then "&amp;lt;", and the
// reader would see the entity instead of the sign.
QString htmlEscape(const QString &text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

// The keys follow two conventions. The first four are names the script reads directly, such as
// S.sending; the others are the exact codes the server puts in "code", which the script uses as a
// lookup key. A new code needs an entry here and a branch in errorForCode; without the entry, the
// page shows the "error" text of the reply instead.
Json TvRemoteUiStrings::toJsMap() const {
    Json out = Json::object();
    out["sending"] = json::toStd(sending);
    out["sent"] = json::toStd(sent);
    out["lastSentPrefix"] = json::toStd(lastSentPrefix);
    out["errorFailed"] = json::toStd(errorFailed);
    out["search_required"] = json::toStd(errorSearchRequired);
    out["channel_required"] = json::toStd(errorChannelRequired);
    out["channel_invalid"] = json::toStd(errorChannelInvalid);
    out["url_required"] = json::toStd(errorUrlRequired);
    out["url_invalid"] = json::toStd(errorUrlInvalid);
    out["bad_token"] = json::toStd(errorBadToken);
    out["invalid_json"] = json::toStd(errorInvalidJson);
    return out;
}

// Gives the server the same text for a code that toJsMap gives the page, so "channel_invalid"
// reads alike in the reply's "error" and on the phone.
QString TvRemoteUiStrings::errorForCode(const QString &code) const {
    if (code == u"search_required")
        return errorSearchRequired;
    if (code == u"channel_required")
        return errorChannelRequired;
    if (code == u"channel_invalid")
        return errorChannelInvalid;
    if (code == u"url_required")
        return errorUrlRequired;
    if (code == u"url_invalid")
        return errorUrlInvalid;
    if (code == u"bad_token")
        return errorBadToken;
    if (code == u"invalid_json")
        return errorInvalidJson;
    // An unlisted code still yields a readable sentence rather than an empty one.
    return errorFailed;
}

// Takes a snapshot: the result holds texts and no link to l, so a language change needs a new call
// and a new set handed to the server. languageTag is not checked against l; the caller must pass
// the tag of the language l speaks, since it becomes the page's lang attribute. A field added to
// the struct must be filled here too, or it shows up blank.
TvRemoteUiStrings tvRemoteUiStringsFor(const AppLocalizations &l, const QString &languageTag) {
    TvRemoteUiStrings s;
    s.lang = languageTag;
    s.title = l.phoneRemoteTitle();
    s.subtitle = l.phoneRemotePageSubtitle();
    s.tabSearch = l.search();
    s.tabChannel = l.channel();
    s.tabPaste = l.phoneRemoteTabPasteUrl();
    s.searchLabel = l.searchLibrary();
    s.searchHelp = l.phoneRemoteSearchHelp();
    s.searchHint = l.phoneRemoteSearchHint();
    s.sendSearch = l.phoneRemoteSendToTv();
    s.channelLabel = l.phoneRemoteChannelLabel();
    s.channelHelp = l.phoneRemoteChannelHelp();
    s.channelHint = l.phoneRemoteChannelHint();
    s.sendChannel = l.phoneRemoteTuneOnTv();
    s.pasteLabel = l.phoneRemotePasteLabel();
    s.pasteHelp = l.phoneRemotePasteHelp();
    s.pasteHint = l.phoneRemotePasteHint();
    s.sendPaste = l.phoneRemoteSendUrl();
    s.sending = l.phoneRemoteSending();
    s.sent = l.phoneRemoteSent();
    s.lastSentPrefix = l.phoneRemoteLastSent();
    s.expiredTitle = l.phoneRemoteSessionExpiredTitle();
    s.expiredBody = l.phoneRemoteSessionExpiredBody();
    s.errorFailed = l.phoneRemoteErrorFailed();
    s.errorSearchRequired = l.phoneRemoteErrorSearchRequired();
    s.errorChannelRequired = l.phoneRemoteErrorChannelRequired();
    s.errorChannelInvalid = l.phoneRemoteErrorChannelInvalid();
    s.errorUrlRequired = l.phoneRemoteErrorUrlRequired();
    s.errorUrlInvalid = l.phoneRemoteErrorUrlInvalid();
    s.errorBadToken = l.phoneRemoteErrorBadToken();
    s.errorInvalidJson = l.phoneRemoteErrorInvalidJson();
    return s;
}

// Puts the page together in the order the script relies on: tabs, panels, status boxes, then the
// script itself. Each translated text in the markup passes through e(), also inside placeholder
// attributes, where a bare double quote would end the attribute early.
QString buildTvRemoteFormHtml(const TvRemoteUiStrings &s) {
    const auto e = [](const QString &t) { return htmlEscape(t); };
    QString body;
    body += QStringLiteral("<main class=\"card\">\n<div class=\"brand\">KIVO</div>\n<h1>") + e(s.title) +
            QStringLiteral("</h1>\n<p class=\"lede\">") + e(s.subtitle) + QStringLiteral("</p>\n");
    // The search tab starts with "on" and aria-selected true, and its panel below starts with "on"
    // too. The two must agree, as the script changes them only after a click. Each data-tab value
    // is the end of a panel id: "paste" opens "panel-paste".
    body += QStringLiteral("<div class=\"tabs\" role=\"tablist\">\n"
                           "<button class=\"tab on\" role=\"tab\" data-tab=\"search\" aria-selected=\"true\">") +
            e(s.tabSearch) +
            QStringLiteral("</button>\n<button class=\"tab\" role=\"tab\" data-tab=\"channel\" "
                           "aria-selected=\"false\">") +
            e(s.tabChannel) +
            QStringLiteral("</button>\n<button class=\"tab\" role=\"tab\" data-tab=\"paste\" "
                           "aria-selected=\"false\">") +
            e(s.tabPaste) + QStringLiteral("</button>\n</div>\n");
    // The ids "search" and "sendSearch" are the ones the script passes to wire(); if either is
    // missing, the script stops there and the wiring after it is not done.
    body += QStringLiteral("<section id=\"panel-search\" class=\"panel on\" role=\"tabpanel\">\n<p class=\"help\">") +
            e(s.searchHelp) + QStringLiteral("</p>\n<label for=\"search\">") + e(s.searchLabel) +
            QStringLiteral("</label>\n<input id=\"search\" type=\"text\" autocomplete=\"off\" autofocus "
                           "placeholder=\"") +
            e(s.searchHint) + QStringLiteral("\">\n<button id=\"sendSearch\" class=\"primary\">") + e(s.sendSearch) +
            QStringLiteral("</button>\n</section>\n");
    // inputmode asks the phone for a numeric keypad. The field is not in a form, so the pattern
    // does not hold back a click on the button; the number is checked by parseTvRemoteCommand on
    // the server.
    body += QStringLiteral("<section id=\"panel-channel\" class=\"panel\" role=\"tabpanel\">\n<p class=\"help\">") +
            e(s.channelHelp) + QStringLiteral("</p>\n<label for=\"channel\">") + e(s.channelLabel) +
            QStringLiteral("</label>\n<input id=\"channel\" type=\"text\" inputmode=\"numeric\" pattern=\"[0-9]*\" "
                           "autocomplete=\"off\" placeholder=\"") +
            e(s.channelHint) + QStringLiteral("\">\n<button id=\"sendChannel\" class=\"primary\">") +
            e(s.sendChannel) + QStringLiteral("</button>\n</section>\n");
    // The hint is a placeholder attribute, not the content of the textarea, so the box starts
    // empty and an untouched send is answered with url_required.
    body += QStringLiteral("<section id=\"panel-paste\" class=\"panel\" role=\"tabpanel\">\n<p class=\"help\">") +
            e(s.pasteHelp) + QStringLiteral("</p>\n<label for=\"paste\">") + e(s.pasteLabel) +
            QStringLiteral("</label>\n<textarea id=\"paste\" placeholder=\"") + e(s.pasteHint) +
            QStringLiteral("\"></textarea>\n<button id=\"sendPaste\" class=\"primary\">") + e(s.sendPaste) +
            QStringLiteral("</button>\n</section>\n");
    // Both boxes start hidden; setStatus and setLast show them once there is a text to put in.
    body += QStringLiteral("<div id=\"status\" class=\"status\" hidden></div>\n"
                           "<div id=\"last\" class=\"last\" hidden></div>\n</main>\n");
    // "</" inside the texts must not end the script.
    QString map = QString::fromStdString(s.toJsMap().dump());
    // In a JavaScript string "\/" means "/", so the text itself does not change: "</b>" is written
    // as "<\/b>" and read back as "</b>".
    map.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    // S is defined ahead of the script that reads it. Its texts are not HTML-escaped, because
    // browsers do not decode entities inside a script element, and the script shows them through
    // textContent, which treats markup as plain characters.
    body += QStringLiteral("<script>\nvar S = ") + map + QStringLiteral(";\n") + QString::fromUtf8(kRemotePageScript) +
            QStringLiteral("</script>");
    return remotePageShell(body, s.lang, e(s.title));
}

// Carries no script, input or token, so nothing can be sent from it; the user has to open a
// current address instead.
QString buildTvRemoteExpiredHtml(const TvRemoteUiStrings &s) {
    const QString body = QStringLiteral("<main class=\"card\">\n<div class=\"brand\">KIVO</div>\n<h1>") +
                         htmlEscape(s.expiredTitle) + QStringLiteral("</h1>\n<p class=\"lede\">") +
                         htmlEscape(s.expiredBody) + QStringLiteral("</p>\n</main>");
    // The title is escaped here and the language tag inside the shell, as for the form page.
    return remotePageShell(body, s.lang, htmlEscape(s.expiredTitle));
}

} // namespace kivo
