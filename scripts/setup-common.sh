# Shell shared by scripts/setup and scripts/setup-windows; sourced, never run. The caller sets
# `cache` (where fetched sources and built dependencies live) and `me` (its name in messages).

# Only a package that is missing needs root; once they are all installed, no step does.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$me: '$*' needs root: run $me as root or as a user with sudo" \
      "(once the packages are installed, any user can)" >&2
    exit 1
  fi
}

install_packages() { # package...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$me: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Source packages of other Debian releases, and a binary package that is unpacked rather than
# installed, come through a private apt configuration under the cache: the machine's own apt
# configuration is never touched, and its lists are never updated, which needs root.
debian_uri() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n 1)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

private_apt_get() { # apt-dir type suite command package dir
  local apt=$1 type=$2 suite=$3 command=$4 package=$5 dir=$6
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$dir"
  cat > "$apt/parts/$suite${type#deb}.sources" <<SRC
Types: $type
URIs: $(debian_uri)
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o APT::Sandbox::User=root -q)
  apt-get "${opts[@]}" update >"$apt/update.log" 2>&1 &&
    (cd "$dir" && apt-get "${opts[@]}" "$command" "$package" >"$apt/$command.log" 2>&1)
}

fetch_source() { # suite package dir
  private_apt_get "$cache/apt-$1" deb-src "$1" source "$2" "$3" || {
    echo "$me: could not fetch the source package '$2' of Debian $1 (see $cache/apt-$1/*.log)" >&2
    exit 1
  }
}

fetch_binary() { # suite package dir
  private_apt_get "$cache/apt-$1-binary" deb "$1" download "$2" "$3" || {
    echo "$me: could not download the package '$2' of Debian $1 (see $cache/apt-$1-binary/*.log)" >&2
    exit 1
  }
}

# The unpacked source tree of a fetched package, or a failure naming what was found instead.
source_tree() { # dir pattern
  local src
  src=$(find "$1" -maxdepth 1 -mindepth 1 -type d -name "$2" | head -n 1)
  if [ -z "$src" ]; then
    echo "$me: no source tree '$2' in the fetched package (found: $(ls "$1"))" >&2
    exit 1
  fi
  echo "$src"
}
