#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the system, or those named.
# Safe to run again: only missing packages are installed. Runs of it beside each other (two clones
# built at once) take turns, as apt allows one at a time.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev libgl-dev
  libxml2-dev libxml2-utils zlib1g-dev nettle-dev libcurl4-openssl-dev libsqlite3-dev libpq-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 postgresql postgresql-client
  zip unzip libarchive-tools python3
  python3-aiosmtpd dovecot-pop3d
  poppler-utils qpdf libqpdf-dev
  fonts-dejavu-core locales
  xvfb xauth
)
locale=yes
if [ $# -gt 0 ]; then
  packages=("$@")
  locale=
fi

missing=()
find_missing() {
  missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
}
# A comma locale for the locale-independence tests.
locale_missing() {
  [ -n "$locale" ] && ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'
}

find_missing
if [ ${#missing[@]} -eq 0 ] && ! locale_missing; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
# Another run may have installed them while this one waited its turn.
exec 9>>"${TMPDIR:-/tmp}/lir-install-deps.lock"
flock 9
find_missing
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Other programs' apt runs are waited for too, as far as apt waits.
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi
if locale_missing; then
  "${SUDO[@]}" sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen >/dev/null
fi
