#!/usr/bin/env bash
# The packages as an admin gets them: built by CPack from this build tree, passed through lintian,
# unpacked into a scratch root and checked there (the unit, the settings file, folders and modes,
# what each package holds and leaves out), and the binaries started from that root.
#   check_packages.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "${2:?source folder}" && pwd)
scratch=$(mktemp -d /tmp/qrv-pkgtest.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" >/dev/null 2>&1 || fail "$what"; }

(cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
server=$(ls "$scratch"/out/qrv-server_*.deb)
client=$(ls "$scratch"/out/qrv-client_*.deb)
root=$scratch/root
dpkg-deb -x "$server" "$root"
dpkg-deb -x "$client" "$root"
version=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)

# Debian's own checks: no error and no warning (overrides carry their reasons in packaging/).
lintian --fail-on error,warning "$server" "$client" >"$scratch/lintian.log" 2>&1 ||
  { grep -E '^(E|W):' "$scratch/lintian.log" >&2; fail "lintian"; }

# Control fields: the version of the changelog, dependencies computed from the binaries.
[ "$(dpkg-deb -f "$server" Version)" = "$version" ] || fail "qrv-server version is not the changelog's $version"
[ "$(dpkg-deb -f "$client" Version)" = "$version" ] || fail "qrv-client version is not the changelog's $version"
sdeps=$(dpkg-deb -f "$server" Depends)
cdeps=$(dpkg-deb -f "$client" Depends)
for lib in libc6 libsystemd0 libsqlite3-0 libpq5 libmicrohttpd12 libqt6core6 adduser; do
  [[ "$sdeps" == *"$lib"* ]] || fail "qrv-server Depends lacks $lib: $sdeps"
done
for lib in libc6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libminizip1 zlib1g; do
  [[ "$cdeps" == *"$lib"* ]] || fail "qrv-client Depends lacks $lib: $cdeps"
done
[[ "$sdeps$cdeps" != *qrv* ]] || fail "a package depends on the other or on itself"
# The workbook is written with minizip and zlib; libxlsxwriter is only the tests' reference.
[[ "$cdeps" != *libxlsxwriter* ]] || fail "qrv-client still depends on libxlsxwriter: $cdeps"

# The conffile, and the maintainer scripts that make the user and remove the data on purge only.
mkdir -p "$scratch/control"
dpkg-deb -e "$server" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = /etc/qrv/qrv.ini ] || fail "conffiles is not /etc/qrv/qrv.ini"
for s in postinst prerm postrm; do
  check "$s is a valid shell script" sh -n "$scratch/control/$s"
done
grep -q 'adduser .*--system .*qrv' "$scratch/control/postinst" || fail "postinst makes no system user qrv"
grep -q 'rm -rf /var/lib/qrv' <<<"$(awk '/"\$1" = "purge"/,/^fi/' "$scratch/control/postrm")" ||
  fail "postrm removes the data outside a purge"
[ "$(grep -c 'rm -rf /var/lib/qrv' "$scratch/control/postrm")" = 1 ] || fail "postrm removes the data outside a purge"

# Folders, files and modes as dpkg will lay them down.
listing=$(dpkg-deb -c "$server"; dpkg-deb -c "$client")
mode_of() { awk -v p="./$1" '$6 == p { print $1 }' <<<"$listing"; }
[ "$(mode_of var/lib/qrv/)" = drwx------ ] || fail "var/lib/qrv is not 0700: $(mode_of var/lib/qrv/)"
[ "$(mode_of etc/qrv/qrv.ini)" = -rw-r--r-- ] || fail "etc/qrv/qrv.ini is not 0644"
for f in usr/bin/qrv-server usr/bin/qrv-host; do
  [ "$(mode_of $f)" = -rwxr-xr-x ] || fail "$f is not 0755"
done
grep -vqx root/root <<<"$(awk '{ print $2 }' <<<"$listing")" && fail "a file is not owned by root"
for f in lib/systemd/system/qrv-server.service usr/share/man/man8/qrv-server.8.gz \
  usr/share/doc/qrv-server/examples/haproxy.cfg usr/share/doc/qrv-server/copyright \
  usr/share/doc/qrv-server/changelog.gz usr/share/man/man1/qrv-host.1.gz \
  usr/share/applications/qrv-host.desktop usr/share/icons/hicolor/scalable/apps/qrv-host.svg \
  usr/lib/qrv/PKG_QRV00300.so usr/share/doc/qrv-client/copyright; do
  [ -f "$root/$f" ] || fail "$f is missing"
done
for size in 16 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/qrv-host.png
  [ "$(file -b "$png" 2>/dev/null | grep -o '[0-9]* x [0-9]*')" = "$size x $size" ] ||
    fail "no ${size}x${size} PNG icon"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/qrv-host.svg" || fail "the SVG icon is no SVG"
# No development files: no headers, no unversioned library link, nothing in the public folders.
[ -z "$(find "$root" -name '*.h' -o -name '*.so' -type l -o -name '*.a')" ] || fail "development files shipped"
[ -z "$(find "$root/usr/lib" -mindepth 1 -maxdepth 1 -name 'lib*')" ] || fail "a library in a public folder"
for pkg in usr/lib/qrv usr/lib/qrv-server; do
  [ -n "$(find "$root/$pkg" -name 'libqrvcore.so.*')" ] || fail "$pkg lacks libqrvcore"
done

# The settings file: the [server] group with the service's database.
ini=$root/etc/qrv/qrv.ini
grep -qx '\[server\]' "$ini" || fail "qrv.ini has no [server] group"
grep -qx 'db=sqlite:/var/lib/qrv/qrv.db' "$ini" || fail "qrv.ini does not name /var/lib/qrv/qrv.db"
grep -qx 'listen=127.0.0.1:8211' "$ini" || fail "qrv.ini does not listen on loopback"

# The unit: valid for systemd (against the unpacked tree) and hardened to an exposure of 2.0 or less.
unit=$root/lib/systemd/system/qrv-server.service
for line in Type=notify User=qrv StateDirectory=qrv 'ExecStart=/usr/bin/qrv-server serve --config /etc/qrv/qrv.ini' \
  'ExecReload=/bin/kill -HUP $MAINPID'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
mkdir -p "$root/bin"
cp /bin/kill "$root/bin/kill"
cp -n /lib/systemd/system/*.target /lib/systemd/system/*.slice "$root/lib/systemd/system/" 2>/dev/null || true
systemd-analyze verify --man=no --root="$root" "$unit" >"$scratch/verify.log" 2>&1 ||
  { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify"; }
if ! systemd-analyze security --offline=yes --threshold=20 "$unit" >"$scratch/security.log" 2>&1; then
  tail -n 3 "$scratch/security.log" >&2
  fail "systemd-analyze security rates the unit above 2.0"
fi
echo "$(tail -n 1 "$scratch/security.log")"

# The binaries run from the unpacked tree: their own libraries found beside them, not in the build.
for bin in qrv-server qrv-host; do
  # (A sanitizer build's leak report at exit is no concern of the packages'.)
  out=$(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$root/usr/bin/$bin" --version 2>&1) ||
    fail "$bin --version failed: $out"
  [ "$out" = "$bin $version" ] || fail "$bin --version says \"$out\", not \"$bin $version\""
  grep -q "$build" <<<"$(ldd "$root/usr/bin/$bin")" && fail "$bin loads a library of the build tree"
done
grep -q "=> $root/usr/bin/../lib/qrv-server/libqrvcore.so" <<<"$(ldd "$root/usr/bin/qrv-server")" ||
  fail "qrv-server does not load its own libqrvcore"
grep -q "=> $root/usr/lib/qrv/libqrvfw.so" <<<"$(ldd "$root/usr/lib/qrv/PKG_QRV00300.so")" ||
  fail "the module does not load the client's libqrvfw"

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "packages checked: $(basename "$server") $(basename "$client")"
