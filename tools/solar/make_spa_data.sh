#!/usr/bin/env bash
# Regenerates the committed data of the solar position algorithm:
#
#   src/geo/solar/data/spa_periodic_terms.inc   the published periodic-term
#       tables (Earth longitude L0..L5, latitude B0..B1, radius R0..R4 and the
#       63 nutation rows), read from pvlib 0.16.1's spa module;
#   tests/native/geo/solar/data/spa_oracle.csv  a table of instants 2000-2050 at
#       places from -89 to 89 degrees with two independent answers: pvlib's
#       own evaluation of the algorithm and the Sun's topocentric direction
#       from astropy.
#
# pvlib is installed into a throwaway virtual environment that is removed
# afterwards: it never enters the project's lock file. astropy is Debian's
# python3-astropy, run by the system Python (it needs NumPy 1.x, pvlib pulls
# NumPy 2); it reads only the IERS and leap-second tables it ships and is
# forbidden to download anything. Nothing here runs at build or test time.
#
#   tools/solar/make_spa_data.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import astropy" 2>/dev/null; then
  echo "astropy is missing: apt-get install python3-astropy" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q pvlib==0.16.1

"$work/venv/bin/python" tools/solar/spa_data.py pvlib \
  --terms src/geo/solar/data/spa_periodic_terms.inc --instants "$work/instants.json"
/usr/bin/python3 tools/solar/spa_data.py astropy \
  --instants "$work/instants.json" --oracle tests/native/geo/solar/data/spa_oracle.csv
echo "wrote src/geo/solar/data/spa_periodic_terms.inc and tests/native/geo/solar/data/spa_oracle.csv"
