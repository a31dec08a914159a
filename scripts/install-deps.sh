#!/usr/bin/env bash
# Installs the Debian packages Kivo needs for the purposes named (build, run,
# test, bench; all four when none is named). Idempotent: when every package is
# present it does nothing (no apt-get update).
# Usage: install-deps.sh [build] [run] [test] [bench]
set -euo pipefail

# One list per purpose. scripts/run.sh asks for build and run; scripts/test.sh
# and scripts/bench.sh add test (the peers and tools the tests start) and bench.
BUILD_PACKAGES=(
  cmake ninja-build ccache g++ pkg-config git python3
  qt6-base-dev qt6-declarative-dev qt6-svg-dev libgl-dev
  qcoro-qt6-dev libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libmpv-dev
  libexpat1-dev zlib1g-dev libzip-dev libssl-dev qtkeychain-qt6-dev
  libtorrent-rasterbar-dev libsdl2-dev
  # QR codes of the pairing and phone remote screens
  libqrencode-dev
)
RUN_PACKAGES=(
  # the QML modules the screens import, and the window system plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qt6-qpa-plugins
  # the kivo: link handler is made the default with xdg-mime
  xdg-utils
)
TEST_PACKAGES=(
  # decodes the QR codes the screens draw
  zbar-tools
  libgtest-dev libgmock-dev qml6-module-qttest qt6-tools-dev-tools
  # the fuzz targets (tests/fuzz): clang with libFuzzer, ASan and UBSan
  clang
  # links the test and fuzz executables
  lld
  ffmpeg mpv xvfb xauth sqlite3 fonts-dejavu-core
  # an endless MP3 stream with ICY headers for the network-address routing tests, fed by ffmpeg
  icecast2
  # real mouse and keyboard input for the tests that drive the program under Xvfb, and
  # libxcb for closing its window as a window manager does
  xdotool libxcb1-dev
  # secure store integration test: a private session bus with a keyring daemon
  dbus gnome-keyring libsecret-1-0
  # loopback HTTP (basic auth) and SOCKS5 (user/password) proxies for the network client tests;
  # squid because tinyproxy refuses a wrong proxy password with 401 instead of 407;
  # openssl makes the test certificate authority and the squid password file
  tinyproxy microsocks squid openssl
  # glyph test of the text tables: Arabic, Devanagari and CJK fonts
  fonts-noto-core fonts-noto-cjk
  # tv_validate_file checks the XMLTV guide fixtures against the XMLTV DTD
  xmltv-util
  # loopback BitTorrent swarm of the torrent engine tests: a seeder on the
  # libtorrent Python binding and a tracker
  python3-libtorrent opentracker
  # an independent AES-256-GCM for the sealed sources export test (PBKDF2 comes from hashlib)
  python3-cryptography
  # a real file server (Range, 206, 416) for the download tests and the download bench
  nginx
  # the desktop entry of the kivo: link handler is checked with desktop-file-validate;
  # trayer is the tray host of the program's tray test under Xvfb
  desktop-file-utils trayer
  # openbox is the window manager of the tray round trip test under Xvfb
  openbox
  # casting tests: a real UPnP renderer (with GStreamer to demux and decode what it is sent)
  # and an AirPlay receiver announced over DNS-SD
  gmediarender gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav python3-zeroconf
  # the Letterboxd export tests pack their archives with Info-ZIP
  zip
  # real WebDAV servers of the profile-sync tests: Apache 2 with mod_dav, lighttpd with mod_webdav
  apache2-bin lighttpd lighttpd-mod-webdav
  # the pairing server tests: curl as the phone's browser-less peer, headless chromium for the pages
  curl chromium
  # the WebDAV peer of the settings' sync section tests (rclone serve webdav)
  rclone
)
BENCH_PACKAGES=(
  libbenchmark-dev
)

if [ $# -eq 0 ]; then
  set -- build run test bench
fi
PACKAGES=()
for purpose in "$@"; do
  case "$purpose" in
    build) PACKAGES+=("${BUILD_PACKAGES[@]}") ;;
    run) PACKAGES+=("${RUN_PACKAGES[@]}") ;;
    test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
    bench) PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    *) echo "install-deps: unknown purpose '$purpose' (build, run, test or bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Theme fonts (Space Grotesk, Source Sans 3) from npm's @fontsource packages: the Latin files of each weight, in the folder the program loads
# at start-up (KIVO_FONTS_DIR overrides it). Without them the program starts
# with the system's fonts.
FONTS_DIR="${KIVO_FONTS_INSTALL_DIR:-/usr/local/share/kivo/fonts}"
if ! command -v npm >/dev/null 2>&1; then
  if [ ${#missing[@]} -eq 0 ] || ! $SUDO apt-get install -y -q --no-install-recommends npm; then
    echo "install-deps: npm is missing; the theme fonts are not installed" >&2
  fi
fi
if command -v npm >/dev/null 2>&1 &&
   { ! ls "$FONTS_DIR"/space-grotesk-latin-[0-9]*-normal.woff >/dev/null 2>&1 ||
     ! ls "$FONTS_DIR"/source-sans-3-latin-[0-9]*-normal.woff >/dev/null 2>&1; }; then
  echo "install-deps: installing the theme fonts into $FONTS_DIR"
  npm_dir="$(mktemp -d)"
  trap 'rm -rf "$npm_dir"' EXIT
  # A failed download leaves the system's fonts in use; it does not stop the build.
  if npm install --no-audit --no-fund --silent --prefix "$npm_dir" @fontsource/space-grotesk @fontsource/source-sans-3; then
    $SUDO mkdir -p "$FONTS_DIR"
    $SUDO cp "$npm_dir"/node_modules/@fontsource/space-grotesk/files/space-grotesk-latin-[0-9]*-normal.woff \
             "$npm_dir"/node_modules/@fontsource/source-sans-3/files/source-sans-3-latin-[0-9]*-normal.woff "$FONTS_DIR"/
    for pkg in space-grotesk source-sans-3; do
      $SUDO cp "$npm_dir/node_modules/@fontsource/$pkg/LICENSE" "$FONTS_DIR/$pkg.LICENSE" 2>/dev/null || true
    done
  else
    echo "install-deps: the theme fonts could not be downloaded; the system's fonts are used" >&2
  fi
fi

# puppeteer-core drives headless chromium in the pairing pages test; it goes
# into a folder of its own (KIVO_TEST_NODE_DIR overrides it, the test reads
# the same variable). Only the test purpose needs it.
TEST_NODE_DIR="${KIVO_TEST_NODE_DIR:-/usr/local/share/kivo/test-node}"
case " $* " in
  *" test "*)
    if command -v npm >/dev/null 2>&1 && [ ! -d "$TEST_NODE_DIR/node_modules/puppeteer-core" ]; then
      echo "install-deps: installing puppeteer-core into $TEST_NODE_DIR"
      $SUDO mkdir -p "$TEST_NODE_DIR"
      if ! $SUDO npm install --no-audit --no-fund --silent --prefix "$TEST_NODE_DIR" puppeteer-core@21; then
        echo "install-deps: puppeteer-core could not be installed; the pairing pages test skips itself" >&2
      fi
    fi
    ;;
esac
