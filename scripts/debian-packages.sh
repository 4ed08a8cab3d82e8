# Sourced by the scripts that install Debian packages: the one list of them
# (scripts/debian-packages.txt) and how to install what is missing.

# debian_packages GROUP... prints the packages of those groups, one a line.
debian_packages() {
  local list group
  list="$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt"
  for group in "$@"; do
    grep -q "^$group:" "$list" || {
      echo "no group '$group' in $list" >&2
      return 1
    }
    sed -n "s/^$group:[[:space:]]*//p" "$list" | tr -s ' ' '\n'
  done
}

# install_missing PACKAGE... installs those that are not installed yet,
# saying which on stderr; nothing when all are there.
install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
