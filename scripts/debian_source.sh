# Sourced by the scripts that build from Debian's source packages. Defines
#
#   debian_source CACHE PACKAGE VERSION
#
# which downloads the source package's files into CACHE/sources, once per version, and prints
# the path of its .dsc. The packages come through a source list of our own under CACHE/apt: the
# machine's lists stay as they are.
debian_source() {
  local cache package="$2" version="$3"
  # apt reads a relative path against its own folders.
  cache="$(mkdir -p "$1" && cd "$1" && pwd)" || return 1
  local apt_dir="$cache/apt" keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  # The name of the .dsc leaves out the epoch.
  local dsc="$cache/sources/${package}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/sources"
    cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    local apt=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
    [ -f "$apt_dir/lists/updated" ] || { apt-get -q "${apt[@]}" update >&2 && touch "$apt_dir/lists/updated"; } ||
      return 1
    (cd "$cache/sources" && apt-get -q "${apt[@]}" source --download-only "$package=$version" >&2) || return 1
  fi
  echo "$dsc"
}
