#!/usr/bin/env bash
# The Debian package as scripts/package.sh makes it, packed from this build (CPack installs what
# is built and compiles nothing): its name, file list and control fields, then its programs run
# from a copy unpacked with dpkg-deb -x, and lintian when it is installed.
#   tests/package/package_test.sh BUILD_DIR
# Exit 77 tells CTest the test was skipped (no dpkg-deb).
set -uo pipefail
build=$(cd "$1" && pwd)

if ! command -v dpkg-deb >/dev/null; then
  echo "SKIPPED: dpkg-deb is not installed (package dpkg); the Debian package cannot be built or read"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
fi
deb="$work/out/kx7l-tools_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# The file list: what a user of the package relies on, and nothing of the build's own.
listing=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for path in usr/bin/kx7l-tools usr/bin/kx7l-cli usr/bin/kx7l-sim; do
  grep -qx -- "-rwxr-xr-x ./$path" <<<"$listing" || fail "no executable /$path"
done
for path in usr/share/kx7l-tools/KX7L-520.bmp usr/share/applications/kx7l-tools.desktop \
  usr/share/icons/hicolor/scalable/apps/kx7l-tools.svg usr/share/icons/hicolor/64x64/apps/kx7l-tools.png \
  usr/share/man/man1/kx7l-tools.1.gz usr/share/man/man1/kx7l-cli.1.gz usr/share/man/man1/kx7l-sim.1.gz \
  usr/share/bash-completion/completions/kx7l-cli usr/share/bash-completion/completions/kx7l-sim \
  usr/share/doc/kx7l-tools/copyright usr/share/doc/kx7l-tools/changelog.gz \
  usr/share/doc/kx7l-tools/examples/site/index.html; do
  grep -qx -- "-rw-r--r-- ./$path" <<<"$listing" || fail "no /$path (mode 644)"
done
outside=$(awk '{print $2}' <<<"$listing" | grep -v '^\./usr/' | grep -vx '\./')
[ -z "$outside" ] || fail "files outside /usr: $outside"
strays=$(awk '{print $2}' <<<"$listing" | grep -E '_tests$|kx7l-screenshots|kx7l-draw-wiring|\.a$|\.cmake$')
[ -z "$strays" ] || fail "build-only files in the package: $strays"

# The control fields; the library dependencies come from the binaries.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kx7l-tools ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
depends=$(field Depends)
depend_names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 qt6-qpa-plugins; do
  grep -qxF "$dep" <<<"$depend_names" || fail "Depends lacks $dep: $depends"
done
[ "$(field Description | wc -l)" -ge 2 ] || fail "no extended description"
echo "installed size: $(field Installed-Size) KiB; depends: $depends"

# The unpacked programs: one version line each, stripped, and the CLI works from there.
dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"
for program in kx7l-tools kx7l-cli kx7l-sim; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "$program --version exited $status: $out"
  [ "$(wc -l <<<"$out")" -eq 1 ] || fail "$program --version printed more than one line: $out"
  [[ $out =~ ^$program\ ${version//./\\.}(\ \(git\ [0-9a-f]{7,}\))?$ ]] || fail "$program --version: '$out'"
  readelf -S "$usr/bin/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
done
factory=$("$usr/bin/kx7l-cli" factory --lf 2>&1) || fail "kx7l-cli factory failed: $factory"
[ "$(wc -l <<<"$factory")" -eq 139 ] || fail "kx7l-cli factory printed $(wc -l <<<"$factory") lines, not 139"
[ "$factory" = "$("$build/bin/kx7l-cli" factory --lf)" ] || fail "the packaged kx7l-cli factory differs from the build's"

# The files made at build time are what they claim to be.
# A PNG starts with its signature, then the IHDR chunk: width and height, 4 bytes each, big-endian.
png_head=$(od -An -tx1 -N24 "$usr/share/icons/hicolor/64x64/apps/kx7l-tools.png" | tr -d ' \n')
[ "$png_head" = 89504e470d0a1a0a0000000d494844520000004000000040 ] || fail "the icon is not a 64x64 PNG: $png_head"
for program in kx7l-tools kx7l-cli kx7l-sim; do
  page=$(gzip -dc "$usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g') || fail "$program.1.gz is not gzip"
  grep -q "^\.TH \"\{0,1\}${program^^}" <<<"$page" || fail "$program.1 has no title line"
  grep -q -- '--version' <<<"$page" || fail "$program.1 does not list --version"
  grep -q '???' <<<"$page" && fail "$program.1 has text lost to question marks"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate --no-hints "$usr/share/applications/kx7l-tools.desktop" || fail "desktop entry invalid"
fi
grep -q '^Name\[zh_CN\]=' "$usr/share/applications/kx7l-tools.desktop" || fail "desktop entry has no Chinese name"

# Completion reads the unpacked programs' own help.
completions=$(PATH="$usr/bin:$PATH" bash -c '
  source "$0/kx7l-cli"; source "$0/kx7l-sim"
  COMP_WORDS=(kx7l-cli udp-s); COMP_CWORD=1; _kx7l_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(kx7l-cli search --seg); COMP_CWORD=2; _kx7l_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(kx7l-sim --fa); COMP_CWORD=1; _kx7l_sim; echo "${COMPREPLY[*]}"' \
  "$usr/share/bash-completion/completions")
[ "$completions" = $'udp-search\n--segment\n--fault' ] || fail "completion gave: $completions"

if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
  echo "lintian:"
  sed 's/^/  /' "$work/lintian.log"
  grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"
else
  echo "lintian is not installed: not run"
fi

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
