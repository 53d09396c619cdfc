#!/usr/bin/env bash
# Builds the libraries the Windows version needs and Debian ships no Windows
# build of (Tcl/Tk, SQLite, libcurl, libpng, googletest, and for the tests
# cpp-httplib, whose Debian package splits the header), from Debian's own
# source packages, as static x86_64-w64-mingw32 libraries in one prefix.
# Prints the prefix on stdout; everything else goes to stderr.
#
# The prefix is cached in ${XDG_CACHE_HOME:-~/.cache}/dayweave/win-<key>, the
# key made from the source versions and this script's version, so a second call
# returns at once. Each dependency logs to <cache>/build/logs/<name>.log.
# Needs the packages of `tools/install-deps.sh win`.
set -euo pipefail

# Raise when the way anything is built changes: it is part of the cache key.
script_version=1

triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
mingw_root=/usr/$triplet
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$root_dir/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

say() { echo "build-win-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# Binary package whose candidate tells the source version, by source package.
declare -A binary_of=(
  [tcl8.6]=tcl8.6 [tk8.6]=tk8.6 [sqlite3]=libsqlite3-0
  [libpng1.6]=libpng16-16 [curl]=libcurl4 [googletest]=googletest
  [cpp-httplib]=libcpp-httplib-dev
)
sources=(tcl8.6 tk8.6 sqlite3 libpng1.6 curl googletest cpp-httplib)

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# "<binary> <source version>" per line, for the candidates of the binaries:
# "Source: name (version)" when a binary-only upload made them differ, else the
# binary's own version. One apt-cache call, as each one takes about a second.
source_versions() {
  apt-cache show --no-all-versions "${binary_of[@]}" 2>/dev/null | awk '
    /^Package: / { p = $2; sv = "" }
    /^Source: .*\(/ { sv = $0; sub(/.*\(/, "", sv); sub(/\).*/, "", sv) }
    /^Version: / { v[p] = (sv != "" ? sv : $2) }
    END { for (p in v) print p, v[p] }'
}

declare -A version=()
read_versions() {
  local line
  declare -A by_binary=()
  while read -r line; do by_binary[${line% *}]=${line#* }; done < <(source_versions)
  for s in "${sources[@]}"; do
    version[$s]=${by_binary[${binary_of[$s]}]:-}
    [[ -n "${version[$s]}" ]] || return 1
  done
}
if ! read_versions; then
  # A fresh machine may have no package lists yet.
  say "apt-get update (keine Paketlisten)"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -qq >&2
  read_versions || die "keine Versionen für ${sources[*]} (Pakete ${binary_of[*]})"
fi

versions_text=$(for s in "${sources[@]}"; do echo "$s=${version[$s]}"; done
                echo "script=$script_version")
key=$(sha256sum <<<"$versions_text" | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/dayweave/win-$key
prefix=$cache/prefix
stamp=$prefix/.dayweave-complete

if [[ -f "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time per key; a second caller waits and then finds the stamp.
exec 9>"$cache/lock"
flock 9
if [[ -f "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi

for tool in "$cc" "$triplet-g++-posix" "$triplet-windres" tclsh8.6 dpkg-source cmake make; do
  command -v "$tool" >/dev/null || die "$tool fehlt: erst tools/install-deps.sh win"
done
[[ -f $mingw_root/lib/libz.a ]] || die "libz-mingw-w64-dev fehlt: erst tools/install-deps.sh win"

build=$cache/build
rm -rf "$build" "$prefix"
mkdir -p "$build/logs" "$build/src" "$prefix"
start=$SECONDS

# --- Sources -----------------------------------------------------------------
# apt-get gets a deb-src copy of the system's own stanzas in a private
# configuration with private lists, so the system's sources and lists stay as
# they are and no root rights are needed.
apt_dir=$build/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$apt_dir/parts/debian-src.sources"
elif [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/debian-src.list"
else
  die "keine Paketquellen in /etc/apt gefunden"
fi
apt_options=(
  -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User="$(id -un)" -qq
)
say "lade Quellpakete: $(tr '\n' ' ' <<<"$versions_text")"
download_log=$build/logs/download.log
# The exact version of the installed candidate, or when the mirror lacks it
# (security uploads are sometimes missing), the newest other one it has; the
# versions actually built are written to the stamp.
download_source() {
  local s=$1 v
  (cd "$build/src" && apt-get "${apt_options[@]}" source --download-only "$s=${version[$s]}") && return 0
  for v in $(apt-cache "${apt_options[@]}" showsrc "$s" | sed -n 's/^Version: //p' | sort -rV -u); do
    [[ "$v" == "${version[$s]}" ]] && continue
    echo "$s=${version[$s]} fehlt, nehme $v"
    if (cd "$build/src" && apt-get "${apt_options[@]}" source --download-only "$s=$v"); then
      version[$s]=$v
      return 0
    fi
  done
  return 1
}
if ! apt-get "${apt_options[@]}" update >>"$download_log" 2>&1; then
  say "apt-get update für die Quellpakete fehlgeschlagen; Ende von $download_log:"
  tail -n 20 "$download_log" >&2
  exit 1
fi
for s in "${sources[@]}"; do
  if ! download_source "$s" >>"$download_log" 2>&1; then
    say "Herunterladen von $s fehlgeschlagen; Ende von $download_log:"
    tail -n 20 "$download_log" >&2
    exit 1
  fi
done
built_versions=$(for s in "${sources[@]}"; do echo "$s=${version[$s]}"; done)
for s in "${sources[@]}"; do
  grep -qxF "$s=${version[$s]}" <<<"$versions_text" ||
    say "Achtung: $s ${version[$s]} statt der installierbaren Version (fehlt auf dem Spiegel)"
done
rm -rf "$apt_dir"

# Unpacked with Debian's patches applied (curl's security fixes live there).
# apt-get has checked the files against the signed index; the keyring
# dpkg-source would want for the .dsc signature is not installed.
declare -A srcdir=()
for s in "${sources[@]}"; do
  upstream=${version[$s]#*:}
  upstream=${upstream%-*}
  dsc=$build/src/${s}_${version[$s]#*:}.dsc
  srcdir[$s]=$build/src/$s-$upstream
  if ! dpkg-source --no-check -x "$dsc" "${srcdir[$s]}" >"$build/logs/unpack-$s.log" 2>&1; then
    say "Entpacken von $s fehlgeschlagen; Ende von $build/logs/unpack-$s.log:"
    tail -n 20 "$build/logs/unpack-$s.log" >&2
    exit 1
  fi
done

# --- Builds --------------------------------------------------------------------
cmake_cross=(
  -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDAYWEAVE_WIN_DEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
)

build_tcl() {
  local b=$build/tcl
  mkdir -p "$b" && cd "$b"
  "${srcdir[tcl8.6]}/win/configure" --host=$triplet --prefix="$prefix" \
    --enable-threads --enable-64bit --disable-shared CC=$cc
  make -j"$jobs" binaries libraries
  make install-binaries install-libraries install-msgs install-tzdata
}

build_tk() {
  local b=$build/tk
  mkdir -p "$b" && cd "$b"
  "${srcdir[tk8.6]}/win/configure" --host=$triplet --prefix="$prefix" \
    --enable-threads --enable-64bit --disable-shared CC=$cc --with-tcl="$build/tcl"
  make -j"$jobs" binaries libraries
  make install-binaries install-libraries
  # A static Tk finds its cursors, dialogs and default icon in the exe's own
  # resources. wish.res.o would bring wish's manifest, version and icon along,
  # which clash with the program's, so the program's resource script includes
  # Tk's base resources from here instead (BASE_NO_TK_ICON for an own "tk" icon).
  mkdir -p "$prefix/share/tk8.6-rc"
  cp "${srcdir[tk8.6]}"/win/rc/{tk_base.rc,*.cur,*.ico,*.bmp} "$prefix/share/tk8.6-rc/"
  write_tcltk_pc
}

# The Windows make install writes no pkg-config files; these name the static
# libraries and the system libraries they need, under the names the Linux
# build asks for.
write_tcltk_pc() {
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/tcl8.6.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: Tcl
Description: Tool Command Language (static)
Version: ${version[tcl8.6]%%[+-]*}
Libs: -L\${libdir} -ltcl86 -ltclstub86 -lnetapi32 -luserenv -lws2_32 -ladvapi32 -luser32 -lkernel32
Cflags: -I\${includedir} -DSTATIC_BUILD
PC
  cat >"$prefix/lib/pkgconfig/tk8.6.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: Tk
Description: Tk toolkit (static)
Version: ${version[tk8.6]%%[+-]*}
Requires: tcl8.6
Libs: -L\${libdir} -ltk86 -lgdi32 -lcomdlg32 -limm32 -lcomctl32 -lshell32 -luuid -lole32 -loleaut32
Cflags: -I\${includedir} -DSTATIC_BUILD
PC
}

build_tcltk() {
  build_tcl
  build_tk
}

build_sqlite() {
  local b=$build/sqlite flags
  mkdir -p "$b" && cd "$b"
  # The options Debian builds its libsqlite3 with (URI file names, the limits,
  # FTS, math functions...), so that the same SQL behaves the same on both
  # systems; configure's --enable-fts4/--enable-fts5/math add the last three.
  flags=$(grep -o -- '-DSQLITE_[A-Za-z0-9_]*\(=[A-Za-z0-9_]*\)\?' "${srcdir[sqlite3]}/debian/rules" | sort -u)
  [[ -n "$flags" ]] || { echo "keine SQLITE-Optionen in debian/rules gefunden"; return 1; }
  flags="$(tr '\n' ' ' <<<"$flags")-DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS"
  echo "SQLite-Optionen: $flags"
  # The orig tarball has no amalgamation: generate it on the host, with the
  # options, as some of them change the generated parser.
  "${srcdir[sqlite3]}/configure" --with-tcl=/usr/lib/tcl8.6 CFLAGS="-O2 $flags" >/dev/null
  make -j"$jobs" sqlite3.c
  # shellcheck disable=SC2086 # one word per option
  $cc -O2 -fno-strict-aliasing $flags -c sqlite3.c -o sqlite3.o
  $triplet-ar rcs libsqlite3.a sqlite3.o
  install -D -m644 libsqlite3.a "$prefix/lib/libsqlite3.a"
  install -D -m644 sqlite3.h "$prefix/include/sqlite3.h"
  install -D -m644 sqlite3ext.h "$prefix/include/sqlite3ext.h"
  local v=${version[sqlite3]%-*}
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine (static)
Version: $v
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
}

build_cmake_project() {  # name source-dir extra-cmake-options...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$build/$name" "${cmake_cross[@]}" "$@"
  cmake --build "$build/$name" -j "$jobs"
  cmake --install "$build/$name"
}

build_png() {
  build_cmake_project png "${srcdir[libpng1.6]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF
}

# The tests' fake service. Debian's package splits the upstream header into a
# declaration header and a shared library for Linux; the source keeps the
# single header, which needs nothing but Winsock on Windows.
build_httplib() {
  install -D -m644 "${srcdir[cpp-httplib]}/httplib.h" "$prefix/include/httplib.h"
}

build_gtest() {
  build_cmake_project googletest "${srcdir[googletest]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# HTTP and HTTPS only, TLS through Schannel, so the client needs no OpenSSL and
# behaves like the Linux one (texts, time-outs); the threaded resolver keeps
# DNS look-ups bounded by the time-outs.
build_curl() {
  build_cmake_project curl "${srcdir[curl]}" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_THREADED_RESOLVER=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON
  # CMake's libcurl.pc lists the compiler's own runtime libraries and lacks
  # CURL_STATICLIB, without which the headers declare dllimport functions.
  local pc=$prefix/lib/pkgconfig/libcurl.pc v
  v=$(sed -n 's/^Version: *//p' "$pc")
  cat >"$pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libcurl
Description: Library to transfer files with HTTP and HTTPS (static, Schannel)
Version: $v
Libs: -L\${libdir} -lcurl -lz -lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -lwinmm
Cflags: -I\${includedir} -DCURL_STATICLIB
PC
}

# Debian's mingw zlib comes with an import library beside the static one, and
# CMake's Windows rules prefer import libraries: a copy of the static one in the
# prefix, which is searched first, keeps zlib1.dll out of the programs.
install -D -m644 "$mingw_root/lib/libz.a" "$prefix/lib/libz.a"
install -D -m644 -t "$prefix/include" "$mingw_root/include/zlib.h" "$mingw_root/include/zconf.h"
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
Name: zlib
Description: zlib compression library (static)
Version: $(sed -n 's/^Version: *//p' "$mingw_root/lib/pkgconfig/zlib.pc")
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
cmake_cross+=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

declare -A pid_of=()
for dep in tcltk sqlite png gtest curl httplib; do
  ( set -euo pipefail; build_$dep ) </dev/null >"$build/logs/$dep.log" 2>&1 &
  pid_of[$dep]=$!
done
failed=()
for dep in "${!pid_of[@]}"; do
  wait "${pid_of[$dep]}" || failed+=("$dep")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  for dep in "${failed[@]}"; do
    say "$dep ist fehlgeschlagen; Ende von $build/logs/$dep.log:"
    tail -n 25 "$build/logs/$dep.log" >&2
  done
  exit 1
fi

# The prefix holds static libraries only: no DLLs, import libraries or the
# prebuilt zlib1.dll Tcl's tarball carries.
find "$prefix" \( -name '*.dll' -o -name '*.dll.a' \) -delete

# Everything here is static, so a plain `pkg-config --libs` (what CMake's
# pkg_check_modules asks) has to name the private libraries too.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  private=$(sed -n 's/^Libs.private: *//p' "$pc" | tr '\n' ' ')
  [[ -n "${private// /}" ]] || continue
  awk -v extra="$private" '/^Libs:/ { print $0 " " extra; next } !/^Libs.private:/' "$pc" >"$pc.new"
  mv "$pc.new" "$pc"
done

# Sources and build trees (~340 MB) are not needed any more; the logs stay.
find "$build" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +

echo "$built_versions" >"$stamp"
say "fertig in $((SECONDS - start)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
