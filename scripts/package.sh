#!/usr/bin/env bash
# Builds the Debian package build/kx7l-tools_VERSION_amd64.deb: the three programs, the data, the
# manual pages, the desktop entry and icon, bash completion. It shares build/ with the other
# scripts and builds only what the package holds (nothing when the tests were built already), then
# lists the package and runs lintian on it when lintian is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
KX7L_BUILD_TARGETS="kx7l-tools kx7l-cli kx7l-sim kx7l_wiring_picture kx7l_package_files" "$root/scripts/build.sh"
cd "$build"
cpack -G DEB >/dev/null
package=$(ls -t "$build"/kx7l-tools_*_*.deb | head -1)
echo "Package: $package ($(du -k "$package" | cut -f1) KiB)"
dpkg-deb --info "$package" | sed -n 's/^ \(Version\|Installed-Size\|Depends\|Recommends\):/  \1:/p'
if command -v lintian >/dev/null; then
  echo "lintian:"
  # Run as root (as in a container), lintian refuses to start without this.
  lintian --allow-root "$package" | sed 's/^/  /' || true
fi
