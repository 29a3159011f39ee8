#!/usr/bin/env bash
# package-test.sh BUILD_DIR: makes the .deb with that build's CPack configuration, unpacks it with
# dpkg -x and checks what a user gets: dependencies, the programs running from the unpacked tree,
# the menu entry (valid, and its command shows a window), the software-centre metadata, the man
# pages and lintian's verdict.
set -euo pipefail
build=$1

if ! command -v dpkg-deb >/dev/null; then
  echo "SKIPPED: dpkg-deb is not installed, so no Debian package can be built or unpacked"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb=
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/pkg/velmora_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no velmora_*.deb made"

# dpkg-shlibdeps found the libraries; the loaded-only ones are named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for want in libqt6widgets6 libqt6serialport6 libfreetype6 libharfbuzz0b qt6-qpa-plugins fonts-ipafont-gothic; do
  [[ $depends == *"$want"* ]] || fail "Depends lacks $want: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
for f in bin/velmora bin/velmora-render bin/velmora-send lib/velmora/Parlor.so \
         share/man/man1/velmora.1.gz share/man/man1/velmora-render.1.gz share/man/man1/velmora-send.1.gz \
         share/doc/velmora/copyright share/doc/velmora/changelog.gz; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done

# Each installed program names itself with the package's version, without needing a display.
version=$(dpkg-deb -f "$deb" Version)
for program in velmora velmora-render velmora-send; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version) || fail "$program --version exited $?"
  [ "$said" = "$program $version" ] || fail "$program --version said \"$said\", not \"$program $version\""
done

# The installed renderer runs an installed example and writes its frames.
frames=$work/frames
mkdir -p "$frames"
"$usr/bin/velmora-render" --out "$frames" "$usr/share/doc/velmora/examples/horizontal.txt" ||
  fail "installed velmora-render exited $?"
count=$(find "$frames" -name '*.png' | wc -l)
[ "$count" -ge 1 ] || fail "installed velmora-render wrote no frame"
first=$(find "$frames" -name '*.png' | sort | head -n 1)
[ "$(head -c 8 "$first" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$first is no PNG picture"

# The menu entry: valid, and what it starts and shows is in the package.
desktop=$usr/share/applications/org.velmora.Velmora.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
appstreamcli validate --no-net "$usr/share/metainfo/org.velmora.Velmora.metainfo.xml" ||
  fail "appstreamcli validate"

# The menu entry starts the program: its Exec line with an installed script for %f shows a window
# on a display of its own, and SIGTERM closes it normally.
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
mkdir -m 700 "$work/home" "$work/run"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -r -a argv <<<"${exec_line//%f/$usr/share/doc/velmora/examples/horizontal.txt}"
DISPLAY=":$(cat "$work/display")" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home" \
  "$usr/bin/${argv[0]}" "${argv[@]:1}" >"$work/velmora.log" 2>&1 &
program=$!
window=$(DISPLAY=":$(cat "$work/display")" timeout 180 xdotool search --sync --onlyvisible --name '^Velmora' | head -n 1) ||
  true
kill -TERM "$program" 2>/dev/null || true
for _ in $(seq 1200); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$program" 2>/dev/null || true # only if it did not close within 120 s: then it fails
status=0
wait "$program" || status=$?
# Limits for a hang only: on a machine busy with other builds and tests a start takes its time.
[ -n "$window" ] || { cat "$work/velmora.log"; fail "the menu entry's command showed no window"; }
[ "$status" -eq 0 ] || { cat "$work/velmora.log"; fail "velmora exited $status on SIGTERM"; }

# Man pages format without a warning.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

verdict=$(lintian --fail-on error "$deb" 2>&1) || { echo "$verdict"; fail "lintian reports errors"; }
echo "$verdict" | grep -v 'running with root privileges' || true
echo "package $(basename "$deb"): installed, ran, validated"
