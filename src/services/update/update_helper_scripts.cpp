/*
 * Turns an update plan into the text of a script that runs as its own process and swaps the
 * installed files once the program has ended. Each apply-script builder checks the paths, writes
 * the plan's values as variable assignments and appends a fixed body that reads them, with the
 * stamp step spliced in when a checksum is given. Both bodies run the same stages: wait for the
 * process, force it to end if it stays, copy with retries while saving what gets replaced, stamp,
 * relaunch, and clean up. When copying or stamping fails, they put the saved files back and start
 * the installed program again.
 */
#include "services/update/update_helper_scripts.h"

#include "core/errors.h"

#include <QDir>
#include <QRegularExpression>

namespace kivo {

namespace {

// The steps after the variables; `$...` names are set above them.
const char *const kWindowsBody = R"PS(
function Log([string]$message) {
    Add-Content -LiteralPath $logPath -Value ((Get-Date).ToString('o') + ' ' + $message)
}

$created = New-Object System.Collections.Generic.List[string]
$copyStarted = $false

function Relative([string]$root, [string]$path) {
    return $path.Substring($root.Length).TrimStart('\')
}

function Copy-Payload {
    foreach ($file in Get-ChildItem -LiteralPath $payload -Recurse -Force -File) {
        $rel = Relative $payload $file.FullName
        $dest = [System.IO.Path]::Combine($install, $rel)
        $saved = [System.IO.Path]::Combine($backup, $rel)
        if ([System.IO.File]::Exists($dest)) {
            if (-not [System.IO.File]::Exists($saved) -and -not $created.Contains($rel)) {
                [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($saved))
                [System.IO.File]::Copy($dest, $saved, $true)
            }
        } elseif (-not $created.Contains($rel)) {
            $created.Add($rel)
        }
        [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($dest))
        [System.IO.File]::Copy($file.FullName, $dest, $true)
    }
}

function Restore-Old {
    if ([System.IO.Directory]::Exists($backup)) {
        foreach ($file in Get-ChildItem -LiteralPath $backup -Recurse -Force -File) {
            $dest = [System.IO.Path]::Combine($install, (Relative $backup $file.FullName))
            [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($dest))
            [System.IO.File]::Copy($file.FullName, $dest, $true)
        }
    }
    foreach ($rel in $created) {
        Remove-Item -LiteralPath ([System.IO.Path]::Combine($install, $rel)) -Force -ErrorAction SilentlyContinue
    }
}

try {
    Log ('helper started (waiting for KIVO pid ' + $kivoPid + ')')
    $kivo = $null
    try {
        $kivo = Get-Process -Id $kivoPid -ErrorAction Stop
        # Holding the handle keeps the identity checked below.
        $null = $kivo.Handle
        if ($kivo.StartTime.ToFileTimeUtc() -ne $kivoStart) { $kivo = $null }
    } catch {
        $kivo = $null
    }
    if ($kivo -eq $null -or $kivo.WaitForExit($exitWaitSeconds * 1000)) {
        Log 'KIVO exited'
    } else {
        Log ('wait skipped: KIVO still running after ' + $exitWaitSeconds + ' s')
        try {
            $kivo.Kill()
            [void]$kivo.WaitForExit($forcedExitWaitSeconds * 1000)
        } catch {}
        Log 'forced KIVO to exit'
    }

    $copyStarted = $true
    $attempt = 0
    while ($true) {
        $attempt++
        try {
            Copy-Payload
            Log 'files replaced'
            break
        } catch {
            Log ('copy attempt ' + $attempt + ' failed: ' + $_)
            if ($attempt -ge $copyAttempts) { throw }
            Start-Sleep -Milliseconds $copyRetryDelayMs
        }
    }
    if (-not [System.IO.File]::Exists($exe)) { throw ('updated exe missing: ' + $exe) }
@STAMP@    Start-Process -FilePath $exe -WorkingDirectory $install
    Log 'relaunched'
    Remove-Item -LiteralPath $staging -Recurse -Force -ErrorAction SilentlyContinue
    Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
    exit 0
} catch {
    Log ('update failed: ' + $_)
    if ($copyStarted) {
        try {
            Restore-Old
            Log 'old files restored'
        } catch {
            Log ('restore failed: ' + $_)
        }
    }
    try {
        Start-Process -FilePath $exe -WorkingDirectory $install
        Log 'relaunched the old build'
    } catch {
        Log ('relaunch failed: ' + $_)
    }
    exit 1
}
)PS";

// Takes the place of the marker inside the body's try block, after the check that the executable
// exists and before the relaunch, so a failed write lands in the catch that restores the old
// files. The checksum goes to a temporary name and is then moved, so a reader never meets a
// half-written stamp. The text must end with a line break, because the Start-Process line follows
// the marker directly.
const char *const kWindowsStamp =
    R"PS(    $stampTemp = [System.IO.Path]::Combine($install, '.kivo-applied-sha256.tmp')
    [System.IO.File]::WriteAllText($stampTemp, $sha)
    Move-Item -LiteralPath $stampTemp -Destination ([System.IO.Path]::Combine($install, '.kivo-applied-sha256')) -Force
    Log 'applied stamp written'
)PS";

// The lists beside the backup folder are files because copy_payload runs inside $(...), a subshell
// whose variables would be lost between attempts. A retry finds new files already in place;
// checking the backup and the created list keeps it from saving one of those as the old version.
// Renaming "$dst.kivo-new" over the target swaps the file in one step instead of writing into it.
// On undo, folders are sorted in reverse so that "./a/b" goes before "./a", and rmdir leaves
// folders that still hold something. In kivo_alive, $1 is field 3, so shift 19 brings up field 22.
const char *const kPosixBody = R"SH(
FILES="$BACKUP.files"
CREATED="$BACKUP.created"
DIRS="$BACKUP.dirs"

log() {
    printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%S.%NZ)" "$1" >> "$LOG"
}

# True while the process with that id and start time runs (a zombie has ended).
kivo_alive() {
    stat=$(cat "/proc/$KIVO_PID/stat" 2>/dev/null) || return 1
    set -- ${stat##*) }
    [ "$1" != Z ] && [ "$1" != X ] || return 1
    shift 19
    [ "$1" = "$KIVO_START" ]
}

# Waits up to $1 tenths of a second for the program to end.
wait_gone() {
    n=0
    while kivo_alive; do
        [ "$n" -lt "$1" ] || return 1
        sleep 0.1
        n=$((n + 1))
    done
}

# Copies the payload over the install folder, one file at a time through a
# temporary name; keeps every file it replaces and notes every file and
# folder it adds, so that a failure can be undone.
copy_payload() {
    (cd "$PAYLOAD" && find . -type d | LC_ALL=C sort) > "$DIRS.all" || return 1
    while IFS= read -r rel; do
        if [ ! -d "$INSTALL/$rel" ]; then
            mkdir -p "$INSTALL/$rel" || return 1
            printf '%s\n' "$rel" >> "$DIRS"
        fi
    done < "$DIRS.all"
    (cd "$PAYLOAD" && find . ! -type d | LC_ALL=C sort) > "$FILES" || return 1
    while IFS= read -r rel; do
        dst="$INSTALL/$rel"
        if [ -e "$dst" ] || [ -L "$dst" ]; then
            if [ ! -e "$BACKUP/$rel" ] && ! grep -qxF -- "$rel" "$CREATED" 2>/dev/null; then
                mkdir -p "$(dirname "$BACKUP/$rel")" && cp -p "$dst" "$BACKUP/$rel" || return 1
            fi
        else
            printf '%s\n' "$rel" >> "$CREATED"
        fi
        if ! { cp -p "$PAYLOAD/$rel" "$dst.kivo-new" && mv -f "$dst.kivo-new" "$dst"; }; then
            rm -f "$dst.kivo-new"
            return 1
        fi
    done < "$FILES"
}

restore_old() {
    if [ -f "$FILES" ]; then
        while IFS= read -r rel; do
            if [ -e "$BACKUP/$rel" ]; then
                cp -p "$BACKUP/$rel" "$INSTALL/$rel.kivo-old" && mv -f "$INSTALL/$rel.kivo-old" "$INSTALL/$rel"
            fi
        done < "$FILES"
    fi
    if [ -f "$CREATED" ]; then
        while IFS= read -r rel; do
            rm -f "$INSTALL/$rel"
        done < "$CREATED"
    fi
    if [ -f "$DIRS" ]; then
        LC_ALL=C sort -r "$DIRS" | while IFS= read -r rel; do
            rmdir "$INSTALL/$rel" 2>/dev/null
        done
    fi
}

relaunch() {
    (cd "$INSTALL" && nohup "$EXE" > /dev/null 2>&1 &)
}

tidy() {
    rm -rf "$BACKUP"
    rm -f "$FILES" "$CREATED" "$DIRS" "$DIRS.all"
}

fail() {
    log "update failed: $1"
    restore_old
    log "old files restored"
    relaunch
    log "relaunched the old build"
    tidy
    exit 1
}

log "helper started (waiting for KIVO pid $KIVO_PID)"
if wait_gone $((EXIT_WAIT_SECONDS * 10)); then
    log "KIVO exited"
else
    log "wait skipped: KIVO still running after $EXIT_WAIT_SECONDS s"
    kivo_alive && kill -9 "$KIVO_PID" 2>/dev/null
    wait_gone $((FORCED_EXIT_WAIT_SECONDS * 10))
    log "forced KIVO to exit"
fi

attempt=1
while ! error=$(copy_payload 2>&1); do
    log "copy attempt $attempt failed: $error"
    [ "$attempt" -lt "$COPY_ATTEMPTS" ] || fail "the files could not be replaced"
    attempt=$((attempt + 1))
    sleep "$COPY_RETRY_DELAY"
done
log "files replaced"
[ -f "$EXE" ] || fail "updated exe missing: $EXE"
@STAMP@relaunch
log "relaunched"
rm -rf "$STAGING"
tidy
exit 0
)SH";

// Runs after the executable check and before relaunch, and relies on the body's log and fail
// functions. When the write or the rename fails, fail restores the old files, relaunches and
// exits, so the lines after it are not reached. printf '%s' adds no line break, which leaves just
// the checksum in the stamp.
const char *const kPosixStamp = R"SH(if ! { printf '%s' "$SHA" > "$INSTALL/.kivo-applied-sha256.tmp" &&
        mv -f "$INSTALL/.kivo-applied-sha256.tmp" "$INSTALL/.kivo-applied-sha256"; }; then
    fail "the applied stamp could not be written"
fi
log "applied stamp written"
)SH";

// Absolute on either system: "/x", "C:\x" or "C:/x", "\\server\x".
bool isAbsolutePathText(const QString &path) {
    // A separator must follow the colon: "C:\kivo" matches, while "C:kivo" is relative to the
    // drive's current folder and does not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("\\\\")) ||
           drive.match(path).hasMatch();
}

// Both builders call this before writing anything. The helper runs in a working folder of its own,
// and its script copies over and recursively deletes the folders named here, so a relative path
// would point at the wrong place. An empty path matches none of the absolute forms and is refused
// too.
void requirePaths(const UpdateHelperPlan &plan) {
    for (const QString *path : {&plan.payloadFolder, &plan.installFolder, &plan.executablePath,
                                &plan.stagingFolder, &plan.backupFolder, &plan.logPath}) {
        if (!isAbsolutePathText(*path))
            throw UserFacingError(QStringLiteral("The update helper needs absolute paths"));
    }
}

// The shell's sleep takes seconds, so 750 becomes "0.750". QString::number ignores the user's
// locale, so the decimal separator stays a dot.
QString millisecondsAsSeconds(int ms) {
    return QString::number(ms / 1000.0, 'f', 3);
}

} // namespace

// PowerShell expands nothing between single quotes, so a "$" or a backtick in a folder name stays
// plain text; "it's" becomes 'it''s'.
QString powerShellQuoted(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// A POSIX shell has no escape inside single quotes, so the text closes the quote, adds an escaped
// one and opens it again: a'b becomes 'a'\''b'.
QString shellQuoted(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Assembles the variables first and the body second, since the body reads them from its first
// steps on. Text values pass through powerShellQuoted; the numbers stand bare so that the script
// can calculate with them.
QString buildWindowsApplyScript(const UpdateHelperPlan &plan) {
    requirePaths(plan);
    // Separators are converted before quoting, so on Windows a Qt path such as "C:/kivo" is
    // written as 'C:\kivo'.
    const auto path = [](const QString &p) { return powerShellQuoted(QDir::toNativeSeparators(p)); };
    bool numeric = false;
    // Only the success flag matters here. The start time is written without quotes, so text that
    // is not a whole number must not reach the script.
    plan.processStartTime.toLongLong(&numeric);
    // With 'Stop', a failing cmdlet such as Move-Item raises an error that try and catch can see;
    // otherwise the script would carry on after it.
    QString head = QStringLiteral("# Applies a downloaded KIVO update once the running program has exited.\n"
                                  "$ErrorActionPreference = 'Stop'\n");
    head += QStringLiteral("$kivoPid = %1\n").arg(plan.pid);
    // No process has the start time -1, so with that value the script treats the program as gone:
    // it goes straight to copying and kills nothing.
    head += QStringLiteral("$kivoStart = %1\n").arg(numeric ? plan.processStartTime : QStringLiteral("-1"));
    head += QStringLiteral("$payload = ") + path(plan.payloadFolder) + QLatin1Char('\n');
    head += QStringLiteral("$install = ") + path(plan.installFolder) + QLatin1Char('\n');
    head += QStringLiteral("$exe = ") + path(plan.executablePath) + QLatin1Char('\n');
    head += QStringLiteral("$staging = ") + path(plan.stagingFolder) + QLatin1Char('\n');
    head += QStringLiteral("$backup = ") + path(plan.backupFolder) + QLatin1Char('\n');
    head += QStringLiteral("$logPath = ") + path(plan.logPath) + QLatin1Char('\n');
    head += QStringLiteral("$sha = ") + powerShellQuoted(plan.sha256) + QLatin1Char('\n');
    head += QStringLiteral("$exitWaitSeconds = %1\n").arg(plan.exitWaitSeconds);
    head += QStringLiteral("$forcedExitWaitSeconds = %1\n").arg(plan.forcedExitWaitSeconds);
    // The last failed attempt gives up without a pause, so 12 attempts with 750 ms between them
    // wait 11 * 750 = 8250 ms in all. A count of 0 still makes one attempt.
    head += QStringLiteral("$copyAttempts = %1\n").arg(plan.copyAttempts);
    head += QStringLiteral("$copyRetryDelayMs = %1\n").arg(plan.copyRetryDelayMs);
    // The Windows body keeps the names of added files in $created across attempts and does not
    // overwrite a saved copy, so a retry cannot take a new file for the old one.
    QString body = QString::fromUtf8(kWindowsBody);
    // The marker is replaced in the body alone, before it is joined to the head, so a path that
    // happens to contain the same text stays as it is.
    body.replace(QStringLiteral("@STAMP@"),
                 plan.sha256.isEmpty() ? QString() : QString::fromUtf8(kWindowsStamp));
    return head + body;
}

// The wrapper ends as soon as start has launched PowerShell, which carries on by itself. The empty
// quotes are the window title, because start takes a leading quoted argument as one. Lines end in
// CR LF, as usual for batch files.
QString windowsHelperCmdScript(const QString &scriptPath) {
    QString path = QDir::toNativeSeparators(scriptPath);
    // A Windows file name cannot hold a double quote, and one left in would end the quoted -File
    // argument early.
    path.remove(QLatin1Char('"'));
    return QStringLiteral("@echo off\r\nstart \"\" /b powershell.exe -NoProfile -ExecutionPolicy Bypass "
                          "-WindowStyle Hidden -File \"") +
           path + QStringLiteral("\"\r\n");
}

// Same order as the Windows builder: checked paths, variables, then the body. Strings go through
// shellQuoted, so spaces and "$" in a path reach the shell unchanged.
QString buildPosixApplyScript(const UpdateHelperPlan &plan) {
    requirePaths(plan);
    QString head = QStringLiteral(
        "#!/bin/sh\n# Applies a downloaded KIVO update once the running program has exited.\n");
    head += QStringLiteral("KIVO_PID=%1\n").arg(plan.pid);
    // Stays text, because kivo_alive compares it as a string with the field from /proc. An empty
    // value equals no start time, so the wait ends at once and no process is killed.
    head += QStringLiteral("KIVO_START=") + shellQuoted(plan.processStartTime) + QLatin1Char('\n');
    head += QStringLiteral("PAYLOAD=") + shellQuoted(plan.payloadFolder) + QLatin1Char('\n');
    head += QStringLiteral("INSTALL=") + shellQuoted(plan.installFolder) + QLatin1Char('\n');
    head += QStringLiteral("EXE=") + shellQuoted(plan.executablePath) + QLatin1Char('\n');
    head += QStringLiteral("STAGING=") + shellQuoted(plan.stagingFolder) + QLatin1Char('\n');
    head += QStringLiteral("BACKUP=") + shellQuoted(plan.backupFolder) + QLatin1Char('\n');
    head += QStringLiteral("LOG=") + shellQuoted(plan.logPath) + QLatin1Char('\n');
    head += QStringLiteral("SHA=") + shellQuoted(plan.sha256) + QLatin1Char('\n');
    // The body multiplies this by 10 and polls every tenth of a second, so 60 allows up to 600
    // pauses.
    head += QStringLiteral("EXIT_WAIT_SECONDS=%1\n").arg(plan.exitWaitSeconds);
    head += QStringLiteral("FORCED_EXIT_WAIT_SECONDS=%1\n").arg(plan.forcedExitWaitSeconds);
    head += QStringLiteral("COPY_ATTEMPTS=%1\n").arg(plan.copyAttempts);
    head += QStringLiteral("COPY_RETRY_DELAY=%1\n").arg(millisecondsAsSeconds(plan.copyRetryDelayMs));
    QString body = QString::fromUtf8(kPosixBody);
    body.replace(QStringLiteral("@STAMP@"),
                 plan.sha256.isEmpty() ? QString() : QString::fromUtf8(kPosixStamp));
    return head + body;
}

} // namespace kivo
