/*
 * Builds the complete HTML pages a phone's browser sees while pairing: a notice, a code entry page
 * and the source form. Each page function puts its body together and hands it to one shared frame
 * that adds the title and the style. The entry page leads to /pair with a token or code in the
 * query, and the form's script reads that value back from the address and sends it with every /api
 * call. The scripts find elements by id and class, so markup, style and script have to change
 * together.
 */
#include "services/pairing/pairing_pages.h"

#include "services/deep_links/deep_link_kinds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kivo {

namespace {

// The form depends on the .row rules: a row is hidden until it also has the class "on", which
// onType() in the form script sets and removes. The .ok and .err classes colour the messages that
// the scripts and the unlock page show.
const char kStyle[] = R"CSS(
:root{--bg:#0B0C0F;--card:#14161C;--accent:#E11D48;--text:#F4F5F7;--muted:#9AA3B2;color-scheme:dark}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;display:flex;justify-content:center;padding:24px 14px}
.card{background:var(--card);border-radius:16px;padding:22px 20px;width:100%;max-width:440px}
h1{font-size:22px;margin:0 0 12px}
p{margin:0 0 12px}
label{display:block;font-size:13px;color:var(--muted);margin:12px 0 4px}
input,select,textarea{width:100%;font-size:16px;padding:10px 12px;border-radius:10px;border:1px solid #2A2E38;background:var(--bg);color:var(--text)}
textarea{font-family:ui-monospace,Menlo,Consolas,monospace}
button{width:100%;font-size:16px;font-weight:600;padding:12px;margin-top:14px;border-radius:10px;border:1px solid var(--accent);background:var(--accent);color:#FFFFFF;cursor:pointer}
#exportJson,#useLink{background:transparent;color:var(--text)}
a.app{display:block;text-align:center;padding:12px;border-radius:10px;border:1px solid var(--accent);color:var(--text);text-decoration:none;font-weight:600}
.row{display:none}.row.on{display:block}
.ok{color:#22C55E}.err{color:#F87171}
.pin{letter-spacing:.3em;text-transform:uppercase;text-align:center;font-size:22px}
.src-list{list-style:none;padding:0;margin:0 0 8px}
.src-list li{padding:8px 0;border-bottom:1px solid #22252E}
.src-list .t{font-size:12px;color:var(--muted);margin-left:8px}
.muted{color:var(--muted)}.small{font-size:13px}
.divider{display:flex;align-items:center;gap:10px;font-size:12px;color:var(--muted);margin:20px 0 6px}
.divider:before,.divider:after{content:"";flex:1;border-top:1px solid #2A2E38}
)CSS";

// Puts the title in twice, as the document title and as the heading, and escapes it here. The body
// goes in as finished markup, so a caller has to escape any outside text before adding it.
QString htmlPage(const QString &title, const QString &body) {
    // All three values go into one arg() call, which replaces the markers in a single pass.
    // Chained calls would search the inserted text again, and a body with a percent-encoded link,
    // such as one holding "%20", could then be taken for a marker.
    return QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 · KIVO</title><style>%2</style></head><body><div class=\"card\">"
                          "<h1>%1</h1>%3</div></body></html>")
        .arg(title.toHtmlEscaped(), QString::fromUtf8(kStyle), body);
}

// A JSON string literal that is safe inside a <script> element.
QString scriptString(const QString &text) {
    // QJsonDocument takes an array or object at its top, so the text is wrapped in an array and
    // the brackets are cut off again: a"b is written as ["a\"b"] and leaves "a\"b", with its
    // quotes.
    QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    quoted.replace(u'<', QStringLiteral("\\u003c"));
    quoted.replace(u'>', QStringLiteral("\\u003e"));
    quoted.replace(u'&', QStringLiteral("\\u0026"));
    return quoted;
}

// Typed codes are trimmed and put in upper case as the form is submitted. A pasted text is first
// read as a URL, where a token ("t" or "token") wins over a code ("c", "pin" or "code"). A text
// that is no URL makes the constructor throw; the empty catch lets it go on to the last test,
// which takes 4 to 12 letters or digits. So "ab12cd" leads to /pair?c=AB12CD, while "ab-12" only
// brings the alert. A code found in a URL keeps its case.
const char kUnlockScript[] = R"JS(
(function(){
var f=document.getElementById('pinForm'),c=document.getElementById('c');
f.addEventListener('submit',function(){c.value=c.value.trim().toUpperCase();});
document.getElementById('useLink').addEventListener('click',function(){
  var raw=document.getElementById('pairLink').value.trim();
  if(!raw)return;
  var token=null,code=null;
  try{var u=new URL(raw);var q=u.searchParams;
    token=q.get('t')||q.get('token');code=q.get('c')||q.get('pin')||q.get('code');}catch(e){}
  if(token){location.href='/pair?t='+encodeURIComponent(token);return;}
  if(code){location.href='/pair?c='+encodeURIComponent(code);return;}
  if(/^[A-Za-z0-9]{4,12}$/.test(raw)){location.href='/pair?c='+encodeURIComponent(raw.toUpperCase());return;}
  alert('Could not read a pairing code from that link.');
});
})();
)JS";

// The token comes from the page's own address, "t" before "c", and post() copies it into each
// request body. An answer that is not JSON becomes {}, and since only ok === true counts as
// success, it is shown as a failure. onType() runs once at load and on each change, showing the
// rows whose data-types list holds the chosen type. The submit handler sends only the fields that
// belong to that type. Names from the server go in through textContent, so markup in them is shown
// as plain text. Adding and importing reload the list.
const char kFormScript[] = R"JS(
(function(){
var q=new URLSearchParams(location.search);
var token=q.get('t')||q.get('c')||'';
var labels={m3u:'M3U',xtream:'Xtream',stalker:'Stalker',custom:'Catalog',jellyfin:'Jellyfin',emby:'Emby',plex:'Plex',xmltv:'XMLTV'};
var msg=document.getElementById('msg');
function show(text,cls){msg.textContent=text;msg.className=cls||'';}
function post(path,payload){
  var body={token:token};for(var k in payload){body[k]=payload[k];}
  return fetch(path,{method:'POST',headers:{'Content-Type':'application/json'},body:JSON.stringify(body)})
    .then(function(r){return r.json().catch(function(){return {};});});
}
function item(text,cls){var li=document.createElement('li');li.textContent=text;if(cls)li.className=cls;return li;}
function refresh(){
  var list=document.getElementById('srcList');
  post('/api/session',{}).then(function(a){
    if(a.ok!==true)throw new Error(a.error||'Session failed');
    list.textContent='';
    var sources=a.sources||[];
    if(!sources.length){list.appendChild(item('No sources on this device yet.','muted'));return;}
    sources.forEach(function(s){
      var li=item(s.name||s.id);var t=document.createElement('span');t.className='t';
      t.textContent=(s.type in labels)?labels[s.type]:(s.type||'');li.appendChild(t);list.appendChild(li);
    });
  }).catch(function(e){list.textContent='';list.appendChild(item(e.message,'err'));});
}
function add(payload){
  show('Sending…');
  post('/api/add',payload).then(function(a){
    if(a.ok!==true)throw new Error(a.error||'Failed');
    show('Added "'+a.name+'" — saved on this device.','ok');refresh();
  }).catch(function(e){show(e.message,'err');});
}
var typeSel=document.getElementById('type');
function onType(){
  var t=typeSel.value;
  document.querySelectorAll('.row').forEach(function(r){
    r.classList.toggle('on',r.getAttribute('data-types').split(' ').indexOf(t)>=0);});
  document.getElementById('passLabel').textContent=t==='plex'?'X-Plex-Token':(t==='stalker'?'Serial (optional)':'Password');
  document.getElementById('userLabel').textContent=t==='stalker'?'MAC address':'Username';
}
typeSel.addEventListener('change',onType);onType();
document.getElementById('addLink').addEventListener('click',function(){add({kivoLink:document.getElementById('kivoLink').value});});
document.getElementById('f').addEventListener('submit',function(ev){
  ev.preventDefault();
  var t=typeSel.value,v=function(id){return document.getElementById(id).value;};
  var p={type:t,name:v('name')};
  if(t==='m3u'||t==='custom')p.url=v('url');
  if(t==='m3u')p.epgUrl=v('epgUrl');
  if(['xtream','jellyfin','emby','plex','stalker'].indexOf(t)>=0){p.serverUrl=v('serverUrl');p.password=v('password');}
  if(['xtream','jellyfin','emby','stalker'].indexOf(t)>=0)p.username=v('username');
  if(t==='xtream')p.alternateServerUrl=v('alternateServerUrl');
  add(p);
});
document.getElementById('exportJson').addEventListener('click',function(){
  show('Exporting…');
  post('/api/export',{}).then(function(a){
    if(a.ok!==true)throw new Error(a.error||'Failed');
    var blob=new Blob([JSON.stringify(a.document,null,2)],{type:'application/json'});
    var link=document.createElement('a');link.href=URL.createObjectURL(blob);link.download='kivo-sources.json';
    document.body.appendChild(link);link.click();link.remove();
    show('Downloaded '+(a.count||0)+' sources.','ok');
  }).catch(function(e){show(e.message,'err');});
});
document.getElementById('importJson').addEventListener('click',function(){
  show('Importing…');
  var doc;
  try{doc=JSON.parse(document.getElementById('sourcesJson').value);}catch(e){show(e.message,'err');return;}
  post('/api/import',{mode:document.getElementById('importMode').value,document:doc}).then(function(a){
    if(a.ok!==true)throw new Error(a.error||'Failed');
    show('Imported '+a.count+' sources ('+a.mode+').','ok');refresh();
  }).catch(function(e){show(e.message,'err');});
});
refresh();
})();
)JS";

} // namespace

// The lifetime is plain text here and not read from any setting, so it has to be edited by hand if
// the code's lifetime changes.
QString pairingInactiveHtml() {
    return htmlPage(
        QStringLiteral("Pairing not active"),
        QStringLiteral("<p>Open <strong>Sources → Pair device</strong> on the TV or desktop, then come "
                       "back to this address or scan the QR.</p>"
                       "<p>The on-screen code lasts about 15 minutes.</p>"));
}

// Works without the script too as far as a typed code goes, since the form is a plain GET to
// /pair. Pasted links need the script.
QString pairingUnlockHtml(bool showError) {
    // Takes the first of the known web hosts for the example link in the placeholder; constFirst()
    // needs the list to hold at least one.
    const QString site = kivoWebHosts().constFirst().toHtmlEscaped();
    QString body =
        QStringLiteral("<p>Same Wi‑Fi as the TV. Enter the <strong>6-character code</strong> shown next "
                       "to the QR, or paste a pairing link.</p>");
    if (showError)
        body += QStringLiteral(
            "<p class=\"err\">That code or link is invalid. Check the TV screen and try again.</p>");
    // The ids pinForm, c, pairLink and useLink are the ones kUnlockScript looks up. The input's
    // name "c" becomes the query key, so typing ABC123 requests /pair?c=ABC123, the same address
    // the script builds for a pasted code. Its maxlength of 12 matches the longest bare code the
    // script accepts. The script stands behind the form because it looks the elements up as soon
    // as it runs.
    body +=
        QStringLiteral(
            "<form id=\"pinForm\" method=\"get\" action=\"/pair\"><label for=\"c\">Pairing code</label>"
            "<input class=\"pin\" id=\"c\" name=\"c\" maxlength=\"12\" autocomplete=\"one-time-code\" "
            "autocapitalize=\"characters\" spellcheck=\"false\" autofocus placeholder=\"ABC123\" "
            "inputmode=\"text\"><button type=\"submit\">Unlock</button></form>"
            "<div class=\"divider\">or paste a link</div><label for=\"pairLink\">QR / pairing link</label>"
            "<input id=\"pairLink\" inputmode=\"url\" autocomplete=\"off\" "
            "placeholder=\"kivo://pair?… or https://%1/pair?…\">"
            "<button type=\"button\" id=\"useLink\">Use link</button>"
            "<p class=\"small muted\">Tip: scan the QR on the TV with your camera — if KIVO is not "
            "installed, "
            "choose <em>Continue in browser</em>.</p><script>%2</script>")
            .arg(site, QString::fromUtf8(kUnlockScript));
    return htmlPage(QStringLiteral("Enter pairing code"), body);
}

// The token is not passed in, because the form script takes it from the address the page was
// opened with. The page therefore has to be served under a URL that carries "t" or "c"; without
// either, the script sends an empty token.
QString pairingFormHtml(const std::optional<QString> &appLink) {
    // An empty link counts as none, which leaves out both the button and the script that tries to
    // open the app.
    const bool withApp = appLink && !appLink->isEmpty();
    QString body = QStringLiteral("<p>Same Wi‑Fi. Credentials stay on your LAN — no account.</p>");
    // The link is used twice and encoded for each place: HTML escaping for the attribute here, a
    // script string further down. The two cannot be swapped, as a browser does not decode HTML
    // entities inside a script element.
    if (withApp)
        body += QStringLiteral(
                    "<p><a class=\"app\" href=\"%1\">Open in KIVO</a> to push or pull sources from the "
                    "app on this phone.</p><p class=\"small muted\">No KIVO yet? Stay here and use the "
                    "form below — same Wi‑Fi only.</p>")
                    .arg(appLink->toHtmlEscaped());
    // Each row's data-types is a list split at single spaces and compared with the option values,
    // so a new type needs an option, its rows and its fields in the script's submit handler.
    // Choosing xtream, for example, shows the server, user name, password and alternate server
    // rows and hides both URL rows. Only the first row starts with "on", which fits the first
    // option, m3u. The user name and password inputs serve several types; for stalker they carry
    // the MAC address and the serial under relabelled headings.
    body += QStringLiteral(
        "<div class=\"divider\">sources on this device</div>"
        "<ul class=\"src-list\" id=\"srcList\"><li class=\"muted\">Loading…</li></ul>"
        "<button type=\"button\" id=\"exportJson\">Download sources JSON</button>"
        "<div class=\"divider\">add one source</div>"
        "<label for=\"kivoLink\">Paste a <code>kivo://add</code> link</label>"
        "<input id=\"kivoLink\" inputmode=\"url\" placeholder=\"kivo://add?type=custom&amp;url=…\">"
        "<button type=\"button\" id=\"addLink\">Add from link</button>"
        "<div class=\"divider\">or fill in manually</div>"
        "<form id=\"f\"><label for=\"type\">Type</label><select id=\"type\" name=\"type\">"
        "<option value=\"m3u\">M3U playlist</option><option value=\"xtream\">Xtream Codes</option>"
        "<option value=\"stalker\">Stalker / Ministra</option><option value=\"custom\">Custom JSON "
        "catalog</option>"
        "<option value=\"jellyfin\">Jellyfin</option><option value=\"emby\">Emby</option>"
        "<option value=\"plex\">Plex (URL + token)</option></select>"
        "<label for=\"name\">Display name (optional)</label><input id=\"name\" name=\"name\" "
        "autocomplete=\"off\">"
        "<div class=\"row on\" data-types=\"m3u custom\"><label for=\"url\">URL</label>"
        "<input id=\"url\" name=\"url\" placeholder=\"https://…\"></div>"
        "<div class=\"row\" data-types=\"m3u\"><label for=\"epgUrl\">EPG URL (optional)</label>"
        "<input id=\"epgUrl\" name=\"epgUrl\"></div>"
        "<div class=\"row\" data-types=\"xtream jellyfin emby plex stalker\"><label for=\"serverUrl\">Server "
        "URL</label><input id=\"serverUrl\" name=\"serverUrl\" placeholder=\"http://192.168.…\"></div>"
        "<div class=\"row\" data-types=\"xtream jellyfin emby stalker\"><label id=\"userLabel\" "
        "for=\"username\">Username</label><input id=\"username\" name=\"username\" "
        "autocomplete=\"username\"></div>"
        "<div class=\"row\" data-types=\"xtream jellyfin emby plex stalker\"><label id=\"passLabel\" "
        "for=\"password\">Password</label><input id=\"password\" name=\"password\" type=\"password\" "
        "autocomplete=\"current-password\"></div>"
        "<div class=\"row\" data-types=\"xtream\"><label for=\"alternateServerUrl\">Alternate server "
        "(optional)</label><input id=\"alternateServerUrl\" name=\"alternateServerUrl\"></div>"
        "<button type=\"submit\">Add &amp; sync</button></form>"
        "<div class=\"divider\">or paste sources JSON</div>"
        "<label for=\"sourcesJson\"><code>kivo-sources.json</code> export</label>"
        "<textarea id=\"sourcesJson\" rows=\"4\" placeholder='{\"kind\":\"kivo-sources\",…}'></textarea>"
        "<label for=\"importMode\">Import mode</label><select id=\"importMode\">"
        "<option value=\"merge\">Merge (add / update)</option><option value=\"replace\">Replace all "
        "sources</option></select>"
        "<button type=\"button\" id=\"importJson\">Import sources</button><p id=\"msg\"></p>");
    // Joined with + and not through arg(), so nothing in the script can be taken for a marker. It
    // has to come after the form: it looks up its elements and adds listeners at once, and a
    // missing element would stop it before the source list is loaded.
    body += QStringLiteral("<script>") + QString::fromUtf8(kFormScript) + QStringLiteral("</script>");
    // Tries to open the app without a tap by loading the link in a hidden iframe. The page itself
    // stays where it is, so the form remains usable when no app takes the link. The frame is
    // removed after 1500 ms.
    if (withApp)
        body += QStringLiteral(
                    "<script>(function(){var f=document.createElement('iframe');f.style.display='none';"
                    "f.src=%1;document.body.appendChild(f);setTimeout(function(){f.remove();},1500);})();"
                    "</script>")
                    .arg(scriptString(*appLink));
    return htmlPage(QStringLiteral("Pair with this device"), body);
}

} // namespace kivo
