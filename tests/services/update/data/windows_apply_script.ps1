# Applies a downloaded KIVO update once the running program has exited.
$ErrorActionPreference = 'Stop'
$kivoPid = 4242
$kivoStart = 133476480000000000
$payload = 'C:\Users\O''Brien\AppData\Local\Temp\kivo-update-1700000000000\kivo'
$install = 'C:\Program Files\O''Brien''s KIVO'
$exe = 'C:\Program Files\O''Brien''s KIVO\kivo.exe'
$staging = 'C:\Users\O''Brien\AppData\Local\Temp\kivo-update-1700000000000'
$backup = 'C:\Users\O''Brien\AppData\Local\Temp\kivo-update-1700000000000.backup'
$logPath = 'C:\Users\O''Brien\AppData\Local\Temp\kivo-update-1700000000000.log'
$sha = '0f3e'
$exitWaitSeconds = 60
$forcedExitWaitSeconds = 15
$copyAttempts = 12
$copyRetryDelayMs = 750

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
    $stampTemp = [System.IO.Path]::Combine($install, '.kivo-applied-sha256.tmp')
    [System.IO.File]::WriteAllText($stampTemp, $sha)
    Move-Item -LiteralPath $stampTemp -Destination ([System.IO.Path]::Combine($install, '.kivo-applied-sha256')) -Force
    Log 'applied stamp written'
    Start-Process -FilePath $exe -WorkingDirectory $install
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
