#!/usr/bin/env bash
# Installs everything the build, the tool, the tests and the Debian package need from Debian 12's
# packages (the package: dpkg-dev for dpkg-deb and dpkg-shlibdeps, help2man for the man pages,
# librsvg2-bin to render the icon, lintian and desktop-file-validate to check the result).
# Does nothing when every package is already there, so both README commands can call it.
# --fuzz adds clang and its runtimes (libFuzzer and the sanitizers) for scripts/fuzz.sh.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-translations-l10n
  libcli11-dev nlohmann-json3-dev libfmt-dev libtomlplusplus-dev
  libgtest-dev libgmock-dev
  fonts-wqy-microhei xvfb xauth iproute2
  clang-format
  dpkg-dev lintian help2man librsvg2-bin desktop-file-utils
)
if [ "${1:-}" = --fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

# One query for all of them: this runs before every build.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/^ii *//p')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
