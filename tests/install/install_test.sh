#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR HAVE_GUI HAVE_MANPAGES
# Installs the build tree to a temporary prefix, then with DESTDIR, and
# fails when a file lands outside, an expected file is missing, or the
# installed programs' version is not the one of debian/changelog.
set -euo pipefail
build=$1 source=$2 have_gui=$3 have_man=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expected=(
  bin/kyvaprog
  bin/kyvasim
  lib/udev/rules.d/60-kyvaprog.rules
  share/bash-completion/completions/kyvaprog
  share/metainfo/kyvaprog.metainfo.xml
)
[ "$have_gui" = 1 ] && expected+=(
  lib/kyvaprog/kyvaprog-gui.so
  share/applications/kyvaprog.desktop
  share/icons/hicolor/scalable/apps/kyvaprog.svg
)
[ "$have_man" = 1 ] && expected+=(share/man/man1/kyvaprog.1 share/man/man1/kyvasim.1)

changelog_version=$(sed -n '1s/^kyvaprog (\([^)-]*\)[^)]*).*/\1/p' "$source/debian/changelog")
[ -n "$changelog_version" ] || fail "no version in the first line of debian/changelog"

# Each case: the DESTDIR (empty for none) and the prefix. The DESTDIR case
# comes first, and the bare prefix is tried only when it passed, so that a
# faulty install rule cannot write into the system that runs the test.
cases=("$tmp/dest|/usr" "|$tmp/prefix")
for case in "${cases[@]}"; do
  IFS='|' read -r destdir prefix <<<"$case"
  [ "$failures" -eq 0 ] || break
  echo "== DESTDIR='$destdir' prefix=$prefix"
  if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1; then
    cat "$tmp/log"
    fail "cmake --install failed"
    continue
  fi
  # The manifest lists what was installed, by its path without DESTDIR.
  manifest="$build/install_manifest.txt"
  [ -s "$manifest" ] || fail "nothing installed"
  while read -r file; do
    case $file in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix $prefix: $file" ;;
    esac
  done <"$manifest"
  root=$destdir$prefix
  for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "missing: $root/$file"
  done
  # With a display that cannot be opened, the program loads its window
  # module, finds no display and uses the terminal; it says "no window"
  # only when the module cannot be loaded.
  if [ "$have_gui" = 1 ]; then
    said=$(DISPLAY=:99999 "$root/bin/kyvaprog" /nonexistent/tty 2>&1 >/dev/null) || true
    [[ $said != *"no window"* ]] || fail "the installed program misses its window module: $said"
  fi
  for program in kyvaprog kyvasim; do
    said=$("$root/bin/$program" --version 2>&1) || true
    [ "$said" = "$program $changelog_version" ] ||
      fail "$program --version says '$said'; debian/changelog has $changelog_version"
  done
done

[ "$failures" -eq 0 ] && echo "all installed files under the prefix"
exit $((failures > 0))
