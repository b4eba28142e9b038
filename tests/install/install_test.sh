#!/usr/bin/env bash
# Installs Pellarc the way users get it and runs the installed copy, with
# nothing from the build tree in reach (no PELLARC_PLUGIN_DIR):
#   install_test.sh prefix  BUILD PLUGINDIR GUI   # cmake --install, then moved
#   install_test.sh package BUILD PLUGINDIR GUI   # cpack DEB, dpkg-deb -x
# PLUGINDIR is the plug-in's folder relative to the prefix; GUI is ON or OFF.
set -euo pipefail
mode=$1 build=$2 plugindir=$3 gui=$4
unset PELLARC_PLUGIN_DIR DESTDIR

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The installed programs run with a bare environment, as from a fresh login:
# nothing of the build's (library paths, plug-in folder) can help them.
clean() {
  env -i PATH=/usr/bin:/bin HOME="$tmp" LANG=C.UTF-8 \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$@"
}

# The size a PNG says it has, as "WxH" (the IHDR chunk follows the signature).
png_size() {
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  echo "${w}x${h}"
}

# Every file an installation must have, in the tree under prefix $1.
check_files() {
  local p=$1
  [ -x "$p/bin/pellarc" ] || fail "bin/pellarc is missing"
  [ -f "$p/$plugindir/libcorvane.so" ] || fail "$plugindir/libcorvane.so is missing"
  [ "$gui" = ON ] || return 0
  [ -x "$p/bin/pellarc-gui" ] || fail "bin/pellarc-gui is missing"
  local desktop=$p/share/applications/pellarc.desktop
  [ -f "$desktop" ] || fail "share/applications/pellarc.desktop is missing"
  grep -qx 'Icon=pellarc' "$desktop" || fail "the .desktop file has no Icon=pellarc"
  grep -q '^MimeType=.*application/zip;' "$desktop" || fail "the .desktop file has no application/zip"
  grep -q '^Exec=pellarc-gui ' "$desktop" || fail "the .desktop file does not start pellarc-gui"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "the .desktop file is not valid"
  else
    echo "install_test: desktop-file-validate is missing (scripts/install-deps), not run" >&2
  fi
  local icons=$p/share/icons/hicolor size png
  [ -f "$icons/scalable/apps/pellarc.svg" ] || fail "the scalable icon is missing"
  for size in 16 32 48 128 256; do
    png=$icons/${size}x${size}/apps/pellarc.png
    [ -f "$png" ] || fail "the ${size}x${size} icon is missing"
    [ "$(png_size "$png")" = "${size}x${size}" ] ||
      fail "the ${size}x${size} icon is $(png_size "$png")"
  done
}

# A small archive made and unpacked by the installed programs: deflating and
# inflating both go through the plug-in, so this fails if it isn't found.
check_runs() {
  local pellarc=$1 gui_program=$2 work=$tmp/run.$RANDOM
  mkdir -p "$work/in/Notes" "$work/out"
  clean "$pellarc" --version | grep -q 'pellarc' || fail "$pellarc --version says nothing of pellarc"
  for i in $(seq 200); do echo "line $i of a text that compresses well"; done >"$work/in/Notes/a.txt"
  printf 'short' >"$work/in/b.bin"
  (cd "$work/in" && clean "$pellarc" -q create "$work/t.zip" && clean "$pellarc" -q add "$work/t.zip" Notes b.bin) ||
    fail "$pellarc could not add"
  clean "$pellarc" -q test "$work/t.zip" || fail "$pellarc test failed"
  clean "$pellarc" -q extract "$work/t.zip" -d "$work/out" || fail "$pellarc could not extract"
  diff -r "$work/in" "$work/out" || fail "the extracted files differ from the added ones"
  [ -n "$gui_program" ] || return 0
  # The desktop application starts, opens the archive and quits by itself
  # after saving a picture of its window; a missing plug-in would stop it at
  # a message box instead, which the timeout turns into a failure.
  clean PELLARC_SCREENSHOT="$work/window.png" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$gui_program" "$work/t.zip" >/dev/null 2>&1 ||
    fail "$gui_program did not start and quit (status $?)"
  [ -s "$work/window.png" ] || fail "$gui_program showed no window"
}

gui_of() { [ "$gui" = ON ] && echo "$1/bin/pellarc-gui" || true; }

case $mode in
prefix)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  check_files "$tmp/prefix"
  check_runs "$tmp/prefix/bin/pellarc" "$(gui_of "$tmp/prefix")"
  # Moved as a whole, and started through a link from elsewhere (as from
  # /usr/local/bin into /opt), it still finds its plug-in.
  mv "$tmp/prefix" "$tmp/moved"
  mkdir "$tmp/links"
  ln -s "$tmp/moved/bin/pellarc" "$tmp/links/pellarc"
  check_runs "$tmp/links/pellarc" "$(gui_of "$tmp/moved")"
  ;;
package)
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack could not build the package"; }
  debs=("$tmp"/pkg/pellarc_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no pellarc_*.deb"
  deb=${debs[0]}
  [ "$(dpkg-deb -f "$deb" Package)" = pellarc ] || fail "the package is not called pellarc"
  depends=$(dpkg-deb -f "$deb" Depends)
  wanted=(libc6 zlib1g libbz2-1.0 liblzma5 libzstd1)
  [ "$gui" = ON ] && wanted+=(libqt6widgets6)
  for p in "${wanted[@]}"; do
    [[ ", $depends," =~ [,\ ]$p(t64)?[\ ,] ]] || fail "Depends lacks $p: $depends"
  done
  # Everything belongs to root and lies under /usr, as dpkg expects.
  if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then
    fail "files not owned by root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
  fi
  if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -qv '^\./usr/'; then
    fail "files outside /usr: $(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/')"
  fi
  dpkg-deb -x "$deb" "$tmp/root"
  check_files "$tmp/root/usr"
  check_runs "$tmp/root/usr/bin/pellarc" "$(gui_of "$tmp/root/usr")"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "install_test $mode: ok"
