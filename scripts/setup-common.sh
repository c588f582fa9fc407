# Shell shared by scripts/setup and scripts/setup-windows; sourced, never run. The caller sets
# `cache` (where fetched sources and built dependencies live) and `me` (its name in messages).

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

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

# Source packages of other Debian releases come through a private apt configuration under the
# cache; the machine's own apt configuration is never touched.
debian_uri() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n 1)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

fetch_source() { # suite package dir
  local suite=$1 package=$2 dir=$3 apt="$cache/apt-$1"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$dir"
  cat > "$apt/parts/$suite-src.sources" <<SRC
Types: deb-src
URIs: $(debian_uri)
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o APT::Sandbox::User=root -q)
  if ! apt-get "${opts[@]}" update >"$apt/update.log" 2>&1 ||
     ! (cd "$dir" && apt-get "${opts[@]}" source "$package" >"$apt/source.log" 2>&1); then
    echo "$me: could not fetch the source package '$package' of Debian $suite (see $apt/*.log)" >&2
    exit 1
  fi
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
