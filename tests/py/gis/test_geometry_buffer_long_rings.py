"""buffer_geometry on long noisy rings, the shapes users bring (coastlines,
countries): shells of thousands of vertices much closer together than the
distance, with holes, grown outward. The result is valid and has shapely's
area, and a 10^5-vertex shell grows the process by a few hundred bytes a
vertex, measured in a child process."""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from shapely.geometry import shape

from _quarvex import buffer_geometry
from helpers import lake
from timeouts import scaled_timeout

CRS = "EPSG:3857"


@pytest.mark.parametrize("geometry, distance", [
    ({"type": "Polygon", "coordinates": lake(3000, 0, 1)}, 0.4),
    ({"type": "Polygon", "coordinates": lake(5000, 1, 2)}, 0.4),
    ({"type": "Polygon", "coordinates": lake(8000, 3, 3)}, 0.4),
    ({"type": "Polygon", "coordinates": lake(4000, 2, 4)}, 0.25),
    # Two shells apart, and two whose grown outlines meet.
    ({"type": "MultiPolygon", "coordinates": [lake(3000, 1, 5), lake(3000, 0, 6, cx=30.0)]}, 0.4),
    ({"type": "MultiPolygon", "coordinates": [lake(2000, 0, 7), lake(2000, 1, 8, cx=21.5)]}, 0.4),
    # Distances far beyond the noise, and one beyond the polygon's size.
    ({"type": "Polygon", "coordinates": lake(3000, 1, 12)}, 1.5),
    ({"type": "Polygon", "coordinates": lake(6000, 2, 12)}, 0.8),
    ({"type": "Polygon", "coordinates": lake(3000, 0, 12)}, 100.0),
], ids=["3000-no-hole", "5000-one-hole", "8000-three-holes", "4000-two-holes-quarter", "two-apart", "two-meeting",
        "3000-one-hole-wide", "6000-two-holes-wide", "3000-beyond-its-size"])
def test_a_long_noisy_polygon_grows_to_shapelys_area(geometry, distance):
    got = shape(buffer_geometry(geometry, distance, quad_segs=8, crs=CRS)["geometry"])
    want = shape(geometry).buffer(distance, quad_segs=8)
    assert got.is_valid
    assert got.geom_type == want.geom_type
    assert len(getattr(got, "geoms", [got])) == len(getattr(want, "geoms", [want]))
    assert got.area == pytest.approx(want.area, rel=1e-9)
    assert got.symmetric_difference(want).area < 1e-9 * want.area


def test_a_long_noisy_polygon_shrinks_to_shapelys_area():
    geometry = {"type": "Polygon", "coordinates": lake(4000, 1, 9)}
    got = shape(buffer_geometry(geometry, -0.2, quad_segs=8, crs=CRS)["geometry"])
    want = shape(geometry).buffer(-0.2, quad_segs=8)
    assert got.is_valid
    assert got.area == pytest.approx(want.area, rel=1e-9)


MEMORY_CHILD = textwrap.dedent(
    """
    import json, sys
    import _quarvex as q
    def status_kib(key):
        for line in open("/proc/self/status"):
            if line.startswith(key + ":"):
                return int(line.split()[1])
    with open(sys.argv[1]) as source:
        geometry = json.load(source)
    vertices = sum(len(r) for r in geometry["coordinates"])
    q.buffer_geometry({"type": "Point", "coordinates": [0.0, 0.0]}, 1.0, crs="EPSG:3857")  # the code paged in
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # the peak starts again from the resident size now
    before = status_kib("VmRSS")
    result = q.buffer_geometry(geometry, 0.4, quad_segs=8, crs="EPSG:3857")
    print(json.dumps({"vertices": vertices, "growth_kib": status_kib("VmHWM") - before,
                      "type": result["geometry"]["type"]}))
    """
)

# The call's growth a vertex, measured at 1.0e4 to 1e5 vertices (0.6 to
# 0.9 KiB, the input and output dicts' conversion included; GEOS grown
# whole took 65 KiB a vertex at 1e4 and over 2 GB at 1e5), with a margin of
# four: a 1e5-vertex shell in 400 MB.
KIB_PER_VERTEX = 4.0


def test_a_hundred_thousand_vertex_shell_grows_the_process_linearly(tmp_path):
    path = tmp_path / "lake.json"
    path.write_text(json.dumps({"type": "Polygon", "coordinates": lake(100000, 3, 10)}))
    child = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(path)],
                           capture_output=True, text=True, timeout=scaled_timeout(300), env=os.environ)
    assert child.returncode == 0, child.stderr
    measured = json.loads(child.stdout.strip().splitlines()[-1])
    assert measured["type"] == "Polygon"
    assert measured["growth_kib"] < KIB_PER_VERTEX * measured["vertices"], measured
