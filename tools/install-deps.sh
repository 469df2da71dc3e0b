#!/usr/bin/env bash
# Installs the Debian packages the game, the services, the art build and the tests need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates clang-format clang-tidy-16
  clang-16 libclang-rt-16-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev libpng-dev libjpeg-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql libfontconfig-dev libharfbuzz-dev libfribidi-dev
  libsndfile1-dev libpng-dev libjpeg-dev libpixman-1-dev
  libcairo2-dev librsvg2-dev librsvg2-bin sox libsox-fmt-base
  fonts-dejavu-core fonts-noto-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3 imagemagick
  nginx-light openssl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # The tests start nginx themselves on loopback; the package's own site (port 80 on every
  # address) is not wanted on a build machine.
  if [[ " ${missing[*]} " == *" nginx-light "* ]] && command -v systemctl >/dev/null; then
    $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
  fi
fi
