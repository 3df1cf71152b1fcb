#!/bin/sh
# Builds the Debian binary package korvel_VERSION_ARCH.deb (`make deb` runs
# it after building BUILD/korvel_installed and BUILD/openings.kvb):
#   packaging/build_deb.sh BUILD OUTDIR [VERSION]
# The package's tree is staged in BUILD/deb/debian/korvel; dpkg-shlibdeps works out
# the libraries it depends on and dpkg-gencontrol writes its control file
# from packaging/debian/control. Run from the top of the tree.
set -eu

build=$1
outdir=$2
version=${3:-}
here=packaging/debian

# The version: the program's own number (from its version string) and the
# last commit's date and hash, e.g. 1.7+git20261218.c8e5a17; without git,
# today's date.
upstream=$(sed -n 's/.*VERSION_STRING = "Korvel v\([0-9][0-9.]*\)".*/\1/p' src/base/settings.h)
[ -n "$upstream" ] || { echo "build_deb.sh: no version in src/base/settings.h" >&2; exit 1; }
if git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    snapshot=git$(TZ=UTC git log -1 --date=format-local:%Y%m%d --format=%cd).$(git log -1 --format=%h)
else
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
    snapshot=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y%m%d)
fi
export SOURCE_DATE_EPOCH
[ -n "$version" ] || version=$upstream+$snapshot

work=$build/deb
root=$work/debian/korvel
rm -rf "$work"
mkdir -p "$work/debian"
umask 022

install -d "$root/DEBIAN" "$root/usr/games" "$root/usr/share/games/korvel" \
    "$root/usr/share/man/man6" "$root/usr/share/doc/korvel" \
    "$root/usr/share/games/plugins/xboard" "$root/usr/share/games/plugins/logos"

# The program, knowing its book in /usr/share/games/korvel (the net is
# built in), stripped as Debian's binaries are.
install -m 755 "$build/korvel_installed" "$root/usr/games/korvel"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/games/korvel"
install -m 644 "$build/openings.kvb" "$root/usr/share/games/korvel/openings.kvb"

# The manual page, with the installed paths.
sed 's|@BOOKDIR@|/usr/share/games/korvel|g' doc/korvel.6 \
    | gzip -9n > "$root/usr/share/man/man6/korvel.6.gz"
chmod 644 "$root/usr/share/man/man6/korvel.6.gz"

# xboard adds the engines of these files to its engine list when it starts
# (postinst dates them, so that it sees them as new); it finds the logo by
# the program's name.
install -m 644 "$here/korvel.eng" "$here/korvel-strong.eng" "$root/usr/share/games/plugins/xboard/"
install -m 755 "$here/postinst" "$root/DEBIAN/postinst"
install -m 644 "$here/korvel.png" "$root/usr/share/games/plugins/logos/korvel.png"

# Documentation: copyright, changelog, GNOME Chess's entry.
install -m 644 "$here/copyright" "$root/usr/share/doc/korvel/copyright"
date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
sed -e "s|@VERSION@|$version|" -e "s|@DATE@|$date|" "$here/changelog.in" > "$work/debian/changelog"
gzip -9n < "$work/debian/changelog" > "$root/usr/share/doc/korvel/changelog.gz"
sed -e 's|@BINDIR@|/usr/games|g' doc/engines.conf.in > "$root/usr/share/doc/korvel/engines.conf"
chmod 644 "$root/usr/share/doc/korvel/changelog.gz" "$root/usr/share/doc/korvel/engines.conf"

# The control file: the libraries' packages and versions from the binary.
# Both tools read debian/control in the folder they run in.
install -m 644 "$here/control" "$work/debian/control"
(cd "$work" && dpkg-shlibdeps -Tdebian/korvel.substvars debian/korvel/usr/games/korvel &&
    dpkg-gencontrol -pkorvel -ldebian/changelog -Tdebian/korvel.substvars -fdebian/files -Pdebian/korvel)
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$outdir/korvel_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb"
echo "Built $deb"
