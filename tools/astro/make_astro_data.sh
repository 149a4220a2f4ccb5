#!/usr/bin/env bash
# Regenerates the committed astronomy tables in src/geo/astro/data:
#
#   vsop87d.bin       VSOP87D planetary series, truncated per series
#                     (PyPI astronomia 3.0.5, vsop87d_dict.py);
#   lunar_terms.bin   Meeus' lunar tables 47.A and 47.B (astronomia's
#                     lunar.py, checked against Debian kstars-data's
#                     moonLR.dat and moonB.dat);
#   bright_stars.bin  the Yale Bright Star Catalogue, 5th revised edition
#                     (Debian xplanet's stars/BSC), with B-V by HD number from
#                     Debian kstars-data's namedstars.dat and unnamedstars.dat;
#   delta_t_fit.dat   monthly TT-UT1 nodes from IERS finals2000A.all (PyPI
#                     astropy-iers-data 0.2026.11.2.0.34.55);
#
# and the test reference tests/native/geo/astro/data/vsop87d_full_series.json
# (the planets from every published VSOP87D term).
#
# leap_seconds.dat is written by hand. The PyPI wheels go into a throwaway
# virtual environment and the Debian packages are only downloaded and
# unpacked into the same temporary folder: none of them enters the project's
# lock file or the machine's installed packages. Only numbers are read from
# them. Nothing here runs at build or test time. Needs root for apt-get.
#
#   tools/astro/make_astro_data.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

work=$(mktemp -d)
chmod 755 "$work"  # apt-get download drops to the _apt user
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-deps astronomia==3.0.5 astropy-iers-data==0.2026.11.2.0.34.55
site=$("$work/venv/bin/python" -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")

(cd "$work" && apt-get download -qq xplanet kstars-data)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

/usr/bin/python3 tools/astro/astro_data.py \
  --astronomia "$site/astronomia" \
  --xplanet-bsc "$work/root/usr/share/xplanet/stars/BSC" \
  --kstars "$work/root/usr/share/kstars" \
  --finals "$site/astropy_iers_data/data/finals2000A.all" \
  --out "$root/src/geo/astro/data" \
  --test-out "$root/tests/native/geo/astro/data"
