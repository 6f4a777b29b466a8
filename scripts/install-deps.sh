#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  qt6-5compat-dev libquazip1-qt6-dev
  libcurl4-openssl-dev libssl-dev openssl
  libexpat1-dev
  libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  fonts-dejavu-core fonts-liberation
  xdg-utils
  qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
