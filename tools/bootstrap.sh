#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
# Runs as root on Debian 12 with no input; on a ready machine it takes seconds.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# Packages from the machine's own suites.
PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config clang clang-format libclang-rt-14-dev
  libtomcrypt-dev zlib1g-dev libpng-dev libwebp-dev libjpeg62-turbo-dev
  libboost1.81-dev libssl-dev libcurl4-openssl-dev curl nlohmann-json3-dev libexpat1-dev libicu-dev
  libyaz-dev yaz
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  xvfb at-spi2-core python3-pyatspi dbus openbox xdotool x11-utils
  fonts-dejavu-core fonts-wqy-microhei fonts-noto-color-emoji
  fonts-noto-cjk
  openssl sqlite3 python3 tmux
  python3-aiosmtpd
  wrk
  chromium nodejs
  zbar-tools poppler-utils
  cups cups-client printer-driver-cups-pdf
  libreoffice-calc-nogui
  imagemagick webp
  faketime
)
# SQLCipher 4.x: bookworm's own 3.4 predates UPSERT.
BACKPORT_PACKAGES=(libsqlcipher-dev sqlcipher)

missing() {
  local out=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      out+=("$p")
    fi
  done
  echo "${out[@]:-}"
}

sqlcipher_ok() {
  local v
  v=$(dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null || true)
  [[ "$v" =~ ^4\. ]]
}

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

need=$(missing "${PACKAGES[@]}")
# npm installs the browser tests' playwright-core; a nodejs from elsewhere may bring its own npm.
command -v npm >/dev/null || need="$need npm"
need_bp=""
sqlcipher_ok || need_bp="${BACKPORT_PACKAGES[*]}"
[ -n "$(missing sqlcipher)" ] && need_bp="${BACKPORT_PACKAGES[*]}"

if [ -z "$need" ] && [ -z "$need_bp" ]; then
  exit 0
fi

# The backports suite comes from the same mirror as the machine's own Debian source.
backports_list=/etc/apt/sources.list.d/vevuvez-backports.list
if [ -n "$need_bp" ] && [ ! -f "$backports_list" ]; then
  uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '
      /^[[:space:]]*$/ { if (deb && suite && u) { print u; exit } ; u=""; suite=0; deb=0; next }
      /^URIs:/ { u=$2 }
      /^Suites:/ { for (i=2;i<=NF;i++) if ($i=="bookworm") suite=1 }
      /^Types:/ { for (i=2;i<=NF;i++) if ($i=="deb") deb=1 }
      END { if (deb && suite && u) print u }' "$f" | head -n1)
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3=="bookworm" { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "bootstrap: no Debian bookworm apt source found to take backports from" >&2
    exit 1
  fi
  echo "deb $uri bookworm-backports main" | $SUDO tee "$backports_list" >/dev/null
fi

$SUDO apt-get update -q
if [ -n "$need" ]; then
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $need
fi
if [ -n "$need_bp" ]; then
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports $need_bp
fi
sqlcipher_ok || { echo "bootstrap: SQLCipher 4 could not be installed" >&2; exit 1; }
