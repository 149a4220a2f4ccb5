#!/usr/bin/env bash
# Regenerates src/render/night_sky/data/moon_albedo.bin, the Moon's albedo
# map the night-sky overlay draws the lunar disc with, from the lunar
# texture of Debian's stellarium-data package (textures/moon.png, public
# domain: see the NOTICE beside the asset). The package is only downloaded
# and unpacked into a temporary folder, never installed; only the picture's
# pixel values are read. Nothing here runs at build or test time. Needs root
# for apt-get and the project's virtual environment (numpy, Pillow).
#
#   tools/night_sky/make_moon_albedo.sh [python]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
python=${1:-$root/.venv/bin/python}

work=$(mktemp -d)
chmod 755 "$work"  # apt-get download drops to the _apt user
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download -qq stellarium-data)
dpkg-deb --fsys-tarfile "$work"/stellarium-data_*.deb |
  tar -x -C "$work" ./usr/share/stellarium/textures/moon.png ./usr/share/doc/stellarium-data/copyright
# The licence the NOTICE quotes must still be what the package says.
grep -q "Moon texture map was combined from maps by USGS" "$work/usr/share/doc/stellarium-data/copyright"

"$python" tools/night_sky/moon_albedo.py \
  "$work/usr/share/stellarium/textures/moon.png" "$root/src/render/night_sky/data/moon_albedo.bin"
