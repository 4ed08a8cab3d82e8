#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR HAVE_GUI HAVE_MANPAGES
# Installs the build tree to a temporary prefix, then with DESTDIR, and
# fails when a file lands outside, an expected file is missing, or the
# installed programs' version is not the one of debian/changelog. Then each
# component alone: the terminal program (cli) carries nothing of the window
# (gui), and the components together are the whole install.
set -euo pipefail
build=$1 source=$2 have_gui=$3 have_man=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cli=(
  bin/kyvaprog
  lib/udev/rules.d/60-kyvaprog.rules
  share/bash-completion/completions/kyvaprog
  share/kyvaprog/kyvaprog-records.schema.json
  share/kyvaprog/kyvaprog-station-log.schema.json
)
gui=()
[ "$have_gui" = 1 ] && gui+=(
  lib/kyvaprog/kyvaprog-gui.so
  share/applications/kyvaprog.desktop
  share/icons/hicolor/scalable/apps/kyvaprog.svg
  share/metainfo/example.c_seed_30423739.kyvaprog.metainfo.xml
)
sim=(bin/kyvasim)
[ "$have_man" = 1 ] && cli+=(share/man/man1/kyvaprog.1) && sim+=(share/man/man1/kyvasim.1)
expected=("${cli[@]}" "${gui[@]}" "${sim[@]}")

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
    said=$("$root/bin/$program" --version 2>&1 | head -n 1) || true
    [ "$said" = "$program $changelog_version" ] ||
      fail "$program --version says '$said'; debian/changelog has $changelog_version"
  done
done

# Each component installs its own files and no other.
for component in cli gui sim; do
  [ "$failures" -eq 0 ] || break
  # The folder made first, for a component with nothing in this build (gui
  # without the window).
  rm -rf "$tmp/component"
  mkdir -p "$tmp/component/usr"
  if ! DESTDIR="$tmp/component" cmake --install "$build" --prefix /usr --component "$component" \
    >"$tmp/log" 2>&1; then
    cat "$tmp/log"
    fail "cmake --install --component $component failed"
    continue
  fi
  want="$component[@]"
  got=$(cd "$tmp/component/usr" && find . -type f -o -type l | sed 's|^\./||' | sort)
  wanted=$(printf '%s\n' "${!want}" | sed '/^$/d' | sort)
  [ "$got" = "$wanted" ] || fail "component $component installs:
$got
expected:
$wanted"
done

[ "$failures" -eq 0 ] && echo "all installed files under the prefix, each in its component"
exit $((failures > 0))
