"""read_vector's peak memory on a layer of many small features, measured
in a child interpreter: the features it returns as dicts are the bulk,
and the reader itself holds little beside them (the file's text and a
batch of features), never a value tree of the whole document."""
import json
import random

from helpers import PEAK_GROWTH, run_python

FEATURES = 130_000  # about 22 MB of GeoJSON

# Prints how far the peak resident size rose during the read and the bytes
# the returned objects take (each object counted once: shared strings are
# one object).
CHILD = PEAK_GROWTH + """
import json, sys
path, reader = sys.argv[1], sys.argv[2]
if reader == "quarvex":
    from _quarvex import read_vector as load
else:
    def load(path):
        with open(path, encoding="utf-8") as file:
            return json.load(file)
reset_peak()
result = load(path)
grown = peak_growth_mb() * 1024 * 1024
seen, held, stack = set(), 0, [result]
while stack:
    value = stack.pop()
    if id(value) in seen:
        continue
    seen.add(id(value))
    held += sys.getsizeof(value)
    if isinstance(value, dict):
        stack.extend(value.keys())
        stack.extend(value.values())
    elif isinstance(value, (list, tuple)):
        stack.extend(value)
print(json.dumps({"grown": grown, "held": held}))
"""


def measured(path, reader):
    done = run_python(CHILD.replace("sys.argv[1], sys.argv[2]", repr(str(path)) + ", " + repr(reader)))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_reading_a_large_layer_holds_little_beside_its_features(tmp_path):
    rng = random.Random(17)
    path = tmp_path / "points.geojson"
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"type": "FeatureCollection", "features": [
            {"type": "Feature", "properties": {"id": k, "name": f"p{k}", "kind": rng.choice("abc")},
             "geometry": {"type": "Point", "coordinates": [rng.uniform(-180, 180), rng.uniform(-90, 90)]}}
            for k in range(FEATURES)]}, out)
    size = path.stat().st_size
    ours = measured(path, "quarvex")
    stdlib = measured(path, "json")
    # The reader's own memory at its peak, beyond the objects it returns: at
    # most three times the file (the text, read whole, is one).
    assert ours["grown"] - ours["held"] <= 3 * size, (ours, size)
    # All told never above Python's own reader of the same file, which
    # builds the same dicts and lists.
    assert ours["grown"] <= stdlib["grown"], (ours, stdlib, size)


# Prints the peak growth during the read and what the process still holds
# after it, the result alive: their difference is what the reader held only
# while it read (the text, trees, batches).
TRANSIENT_CHILD = PEAK_GROWTH + """
import json, sys
from _quarvex import read_vector
path = sys.argv[1]
def held_mb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024.0
reset_peak()
base = held_mb()
result = read_vector(path)
print(json.dumps({"grown": peak_growth_mb() * 1024 * 1024, "after": (held_mb() - base) * 1024 * 1024,
                  "features": len(result["features"])}))
"""


def quadrilaterals(count, rng):
    for k in range(count):
        x, y = (k % 300) * 10.0 + rng.uniform(-2, 2), (k // 300) * 10.0 + rng.uniform(-2, 2)
        w, h = rng.uniform(8, 14), rng.uniform(8, 14)
        ring = [[x, y], [x + w, y + rng.uniform(-1, 1)], [x + w, y + h], [x + rng.uniform(-1, 1), y + h], [x, y]]
        yield {"type": "Feature", "properties": {"g": k % 10, "n": k},
               "geometry": {"type": "Polygon", "coordinates": [ring]}}


def test_the_reader_never_holds_the_text_of_a_polygon_layer_beside_its_result(tmp_path):
    count = 50_000  # about 16 MB of GeoJSON
    path = tmp_path / "polygons.geojson"
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "EPSG:3857"}},
                   "features": list(quadrilaterals(count, random.Random(3)))}, out)
    size = path.stat().st_size
    done = run_python(TRANSIENT_CHILD.replace("sys.argv[1]", repr(str(path))))
    assert done.returncode == 0, done.stderr
    ours = json.loads(done.stdout.strip().splitlines()[-1])
    assert ours["features"] == count
    # Read a chunk at a time and converted batch by batch, the text, whole,
    # is never in memory: the peak stays within a quarter of the file of what
    # remains held after the read (the result's own objects).
    assert ours["grown"] - ours["after"] <= 0.25 * size, (ours, size)
    stdlib = measured(path, "json")
    assert ours["grown"] <= stdlib["grown"], (ours, stdlib, size)
