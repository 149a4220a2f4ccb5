"""read_vector: local GeoJSON files as FeatureCollection dicts with their
metadata record and warnings; files written by GDAL's ogr2ogr beside
hand-written ones, with ogrinfo's count and extent as the oracle."""
import json
import math
import os
import random
import re
import subprocess

import pytest

from _quarvex import VectorInfo, read_vector
from helpers import refuses_fifo_at_once
from timeouts import scaled_timeout

UNSUPPORTED = "UnsupportedDriver: unsupported_driver: C1 vector IO supports local GeoJSON only: {path}"
GDAL_ONLY = "BackendUnavailable: backend_unavailable: gdal-vector feature required for this vector driver"


def write(folder, name, document):
    path = folder / name
    path.write_text(document if isinstance(document, str) else json.dumps(document), encoding="utf-8")
    return str(path)


def collection(*features, **members):
    return {"type": "FeatureCollection", "features": list(features), **members}


def point_feature(x, y, **properties):
    return {"type": "Feature", "properties": properties, "geometry": {"type": "Point", "coordinates": [x, y]}}


@pytest.fixture(scope="module")
def gdal_roads(tmp_path_factory):
    """Two roads written by ogr2ogr: in longitude-latitude (GDAL names the
    CRS with the OGC CRS84 URN) and reprojected to Web Mercator."""
    folder = tmp_path_factory.mktemp("vector-gdal")
    (folder / "roads.csv").write_text('WKT,name,lanes\n"POINT (1 2)",a,2\n"LINESTRING (0 0,3 4)",b,2.5\n')
    lonlat, mercator = folder / "roads.geojson", folder / "roads_3857.geojson"
    for command in (
        ["ogr2ogr", "-f", "GeoJSON", str(lonlat), str(folder / "roads.csv"), "-oo", "GEOM_POSSIBLE_NAMES=WKT",
         "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:4326", "-nln", "roads"],
        ["ogr2ogr", "-f", "GeoJSON", str(mercator), str(lonlat), "-t_srs", "EPSG:3857", "-nln", "roads_merc"],
    ):
        done = subprocess.run(command, capture_output=True, text=True, timeout=scaled_timeout(60))
        assert done.returncode == 0, f"ogr2ogr failed (gdal-bin): {done.stderr}"
    return {"lonlat": str(lonlat), "mercator": str(mercator)}


def ogrinfo_summary(path):
    """(feature count, (min x, min y, max x, max y)) as GDAL reports them."""
    done = subprocess.run(["ogrinfo", "-so", "-al", path], capture_output=True, text=True, timeout=scaled_timeout(60))
    assert done.returncode == 0, done.stderr
    count = int(re.search(r"Feature Count: (\d+)", done.stdout).group(1))
    extent = re.search(r"Extent: \(([-\d.]+), ([-\d.]+)\) - \(([-\d.]+), ([-\d.]+)\)", done.stdout)
    return count, tuple(float(v) for v in extent.groups())


@pytest.mark.parametrize("name, authority, layer", [
    ("lonlat", {"name": "EPSG", "code": "4326"}, "roads"),
    ("mercator", {"name": "EPSG", "code": "3857"}, "roads_merc"),
])
def test_files_gdal_writes_read_with_their_crs_count_and_extent(gdal_roads, name, authority, layer):
    path = gdal_roads[name]
    read = read_vector(path)
    info = read["info"]
    count, extent = ogrinfo_summary(path)
    assert info["feature_count"] == len(read["features"]) == count
    assert info["bounds"] == pytest.approx(extent, abs=1e-6)
    assert info["crs_authority"] == authority and info["crs_wkt"] is None
    assert info["layer_name"] == layer and info["is_georeferenced"] is True
    assert info["geometry_type"] == "Mixed"
    assert info["schema"] == [
        {"name": "lanes", "type": "float", "nullable": False, "width": None, "precision": None},
        {"name": "name", "type": "string", "nullable": False, "width": None, "precision": None},
    ]
    assert read["warnings"] == [] and info["warnings"] == []


def test_a_bare_geometry_reads_as_one_feature(tmp_path):
    read = read_vector(write(tmp_path, "point.geojson", {"type": "Point", "coordinates": [1, 2]}))
    assert list(read) == ["type", "features", "info", "vector_info", "warnings"]
    assert read["type"] == "FeatureCollection"
    assert read["features"] == [
        {"geometry": {"coordinates": [1, 2], "type": "Point"}, "properties": {}, "type": "Feature"}]
    assert "id" not in read["features"][0]
    assert read["info"]["bounds"] == (1.0, 2.0, 1.0, 2.0)
    assert isinstance(read["vector_info"], VectorInfo)
    assert read["vector_info"].as_dict() == read["info"]
    assert read["warnings"] == [
        {"code": "missing_crs", "message": "vector source has no CRS metadata", "field": "crs_wkt"}]


def test_a_feature_without_members_gets_empty_properties_and_null_geometry(tmp_path):
    path = write(tmp_path, "f.geojson", {"type": "Feature", "id": "x"})
    assert read_vector(path)["features"] == [{"geometry": None, "id": "x", "properties": {}, "type": "Feature"}]
    assert read_vector(path, bbox=(-1e9, -1e9, 1e9, 1e9))["features"] == []


@pytest.mark.parametrize("document, message", [
    ('{"type": "FeatureCollection", "features": {}}',
     "InvalidArgument: invalid_geometry: FeatureCollection requires a features array"),
    ('{"type": "FeatureCollection", "features": [3]}', "InvalidArgument: invalid_geometry: feature must be an object"),
    ('{"type": "FeatureCollection", "features": [{"type": "Point"}]}',
     "InvalidArgument: invalid_geometry: features array entries must be Feature objects"),
    ('{"features": []}', "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"),
    ('{"type": "Point", "coordinates": [1, 2],}', "InvalidArgument: invalid_geometry: invalid GeoJSON document: "),
    ('{"type": "Point"}\n{"type": "Point"}', "InvalidArgument: invalid_geometry: invalid GeoJSON document: "),
    ('{"type": "Point", "coordinates": [1, 2]}\0{"type": "Point"}',
     "InvalidArgument: invalid_geometry: invalid GeoJSON document: "),
    ('{"type": "Point", "crs": {"properties": {"name": "urn:ogc:def:crs:EPSG:6.6:4326"}}}',
     'InvalidCrs: invalid_crs: unsupported GeoJSON CRS name "urn:ogc:def:crs:EPSG:6.6:4326"'),
])
def test_documents_that_do_not_read(tmp_path, document, message):
    with pytest.raises(ValueError) as raised:
        read_vector(write(tmp_path, "bad.geojson", document))
    assert str(raised.value).startswith(message)
    if "invalid GeoJSON document" in message:
        assert re.search(r"line \d+, column \d+", str(raised.value))


@pytest.mark.parametrize("document, line, column, offset", [
    ('{"type": "Point", "coordinates": \0[1, 2]}', 1, 34, 33),
    ('{"type": "FeatureCollection",\n "features": [\0]}', 2, 15, 44),
])
def test_a_nul_inside_an_unfinished_document_is_named_with_its_offset(tmp_path, document, line, column, offset):
    # The parser stops at a NUL as at the end of its input; the input goes
    # on, and the refusal says what stopped it.
    with pytest.raises(ValueError) as raised:
        read_vector(write(tmp_path, "bad.geojson", document))
    assert str(raised.value) == (
        f"InvalidArgument: invalid_geometry: invalid GeoJSON document: parse error at line {line}, column {column}: "
        f"syntax error while parsing value - unexpected '<U+0000>' at byte offset {offset}; "
        "a JSON text cannot hold a NUL byte")


def test_nesting_deeper_than_geojson_allows_is_refused(tmp_path):
    def nested(arrays):
        return '{"type": "Point", "coordinates": ' + "[" * arrays + "]" * arrays + "}"

    assert read_vector(write(tmp_path, "ok.geojson", nested(127)))["info"]["feature_count"] == 1
    with pytest.raises(ValueError, match="^InvalidArgument: invalid_geometry: invalid GeoJSON document: JSON nesting"):
        read_vector(write(tmp_path, "deep.geojson", nested(128)))


@pytest.mark.parametrize("name, outcome", [
    ("ROADS.GeoJSON", None),
    ("roads.json", None),
    ("roads.geojson.bak", (ValueError, UNSUPPORTED)),
    (".geojson", (ValueError, UNSUPPORTED)),
    ("roads", (ValueError, UNSUPPORTED)),
    ("parcels.shp", (RuntimeError, GDAL_ONLY)),
    ("parcels.FlatGeobuf", (RuntimeError, GDAL_ONLY)),
])
def test_the_extension_chooses_the_driver(tmp_path, name, outcome):
    path = write(tmp_path, name, collection())
    if outcome is None:
        assert read_vector(path)["info"]["driver"] == "GeoJSON"
        return
    error, message = outcome
    with pytest.raises(error) as raised:
        read_vector(path)
    assert str(raised.value) == message.format(path=path)


@pytest.mark.parametrize("name", ["parcels.shp", "roads.geojson"])
def test_a_missing_file_is_not_found_whatever_its_extension(tmp_path, monkeypatch, name):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as raised:
        read_vector(name)
    assert str(raised.value) == f"NotFound: path not found: {name}"


def test_a_fifo_is_refused_at_once(tmp_path):
    fifo = tmp_path / "x.geojson"
    os.mkfifo(fifo)
    error = refuses_fifo_at_once(fifo, lambda: read_vector(str(fifo)))
    assert isinstance(error, OSError) and not isinstance(error, FileNotFoundError)
    assert str(error).startswith("Io: ")


def test_the_layer_must_be_the_documents(tmp_path):
    path = write(tmp_path, "x.geojson", collection(name="roads"))
    assert read_vector(path, layer="roads")["info"]["layer_name"] == "roads"
    with pytest.raises(ValueError) as raised:
        read_vector(path, layer="rivers")
    assert str(raised.value) == 'InvalidArgument: missing_layer: GeoJSON source has layer Some("roads"), not "rivers"'
    stem = write(tmp_path, "roads.main.geojson", collection())
    assert read_vector(stem)["info"]["layer_name"] == "roads.main"


def test_box_limit_and_columns(tmp_path):
    path = write(tmp_path, "p.geojson", collection(
        point_feature(0, 0, name="a", kind=1), point_feature(5, 5, name="b", kind=2),
        point_feature(10, 10, name="c", kind=3)))
    edge = read_vector(path, bbox=(5.0, 5.0, 20.0, 20.0))  # the point at (5, 5) lies on the corner
    assert [f["properties"]["name"] for f in edge["features"]] == ["b", "c"]
    assert edge["info"]["bounds"] == (5.0, 5.0, 10.0, 10.0)
    first = read_vector(path, bbox=(5, 5, 20, 20), limit=1, columns=["name", "name", "missing"])
    assert first["features"][0]["properties"] == {"name": "b"}
    assert [field["name"] for field in first["info"]["schema"]] == ["name"]
    assert read_vector(path, columns=[])["info"]["schema"] == []


def test_limit_zero_warns_of_the_empty_set_then_the_missing_crs(tmp_path):
    read = read_vector(write(tmp_path, "p.geojson", collection(point_feature(0, 0))), limit=0)
    assert read["features"] == []
    assert [w["code"] for w in read["warnings"]] == ["empty_feature_set", "missing_crs"]
    assert read["warnings"][0] == {"code": "empty_feature_set", "field": "features",
                                   "message": "vector source or filtered result has zero features"}
    assert read["info"]["geometry_type"] == "Empty" and read["info"]["bounds"] is None


@pytest.mark.parametrize("bbox, message", [
    ((1.0, 0.0, 1.0, 5.0), "InvalidBounds: bounds order must be (left, bottom, right, top)"),
    ((0.0, 5.0, 1.0, 0.0), "InvalidBounds: bounds order must be (left, bottom, right, top)"),
    ((0.0, 0.0, float("nan"), 5.0), "InvalidBounds: bounds values must be finite"),
])
def test_a_box_must_be_finite_and_ordered(tmp_path, bbox, message):
    with pytest.raises(ValueError) as raised:
        read_vector(write(tmp_path, "p.geojson", collection()), bbox=bbox)
    assert str(raised.value) == message


@pytest.mark.parametrize("keywords, error, fragment", [
    ({"columns": "name"}, TypeError, "argument 'columns'"),
    ({"columns": ["name", 3]}, TypeError, "argument 'columns'"),
    ({"bbox": [0, 0, 1, 1]}, TypeError, "argument 'bbox'"),
    ({"bbox": (0, 0, 1)}, TypeError, "argument 'bbox'"),
    ({"layer": 3}, TypeError, "argument 'layer'"),
    ({"limit": -1}, OverflowError, "argument 'limit'"),
])
def test_arguments_of_the_wrong_form(tmp_path, keywords, error, fragment):
    path = write(tmp_path, "p.geojson", collection())
    with pytest.raises(error) as raised:
        read_vector(path, **keywords)
    assert fragment in str(raised.value)


def test_columns_may_be_any_sequence_of_str(tmp_path):
    path = write(tmp_path, "p.geojson", collection(point_feature(0, 0, a=1, b=2)))
    assert read_vector(path, columns=("b",))["features"][0]["properties"] == {"b": 2}


def test_the_crs84_names_are_epsg_4326(tmp_path):
    for name in ("urn:ogc:def:crs:OGC:1.3:CRS84", "OGC:CRS84", "urn:ogc:def:crs:EPSG::4326"):
        crs = {"type": "name", "properties": {"name": name}}
        info = read_vector(write(tmp_path, "p.geojson", collection(point_feature(1, 2), crs=crs)))["info"]
        assert info["crs_authority"] == {"name": "EPSG", "code": "4326"}, name


MERCATOR = '{"type": "name", "properties": {"name": "EPSG:3857"}}'
POINTS = '[{"type": "Feature", "properties": {"k": 1}, "geometry": {"type": "Point", "coordinates": [1, 2]}}, ' \
         '{"type": "Feature", "geometry": {"type": "Point", "coordinates": [3, 4.5]}}]'


@pytest.mark.parametrize("document", [
    '{"type": "FeatureCollection", "name": "roads", "crs": ' + MERCATOR + ', "features": ' + POINTS + '}',
    '{"features": ' + POINTS + ', "crs": ' + MERCATOR + ', "name": "roads", "type": "FeatureCollection"}',
    '{"name": "roads", "features": ' + POINTS + ', "type": "FeatureCollection", "crs": ' + MERCATOR + '}',
])
def test_the_members_of_a_collection_read_alike_in_any_order(tmp_path, document):
    read = read_vector(write(tmp_path, "x.geojson", document), layer="roads")
    assert read["features"] == [
        {"type": "Feature", "properties": {"k": 1}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
        {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [3, 4.5]}}]
    info = read["info"]
    assert info["crs_authority"] == {"name": "EPSG", "code": "3857"} and info["bounds"] == (1.0, 2.0, 3.0, 4.5)
    assert info["schema"] == [{"name": "k", "type": "integer", "nullable": True, "width": None, "precision": None}]
    assert read["warnings"] == []


def test_repeated_features_members_keep_the_last_and_a_feature_keeps_its_own(tmp_path):
    repeated = '{"type": "FeatureCollection", "features": ' + POINTS + ', "features": [' \
               '{"type": "Feature", "properties": null, "geometry": null}]}'
    assert read_vector(write(tmp_path, "r.geojson", repeated))["features"] == [
        {"type": "Feature", "properties": {}, "geometry": None}]
    # A Feature's "features" member is a foreign member, not a list of features.
    feature = '{"features": [1, 2], "type": "Feature", "geometry": null}'
    assert read_vector(write(tmp_path, "f.geojson", feature))["features"] == [
        {"type": "Feature", "features": [1, 2], "properties": {}, "geometry": None}]


BAD_FEATURE = '{"type": "Point"}'
ENTRIES = "InvalidArgument: invalid_geometry: features array entries must be Feature objects"


@pytest.mark.parametrize("document, keywords, message", [
    # The text is checked whole before any feature: a fault at its end wins.
    ('{"type": "FeatureCollection", "features": [' + BAD_FEATURE + ']', {},
     "InvalidArgument: invalid_geometry: invalid GeoJSON document: "),
    # A feature that does not normalise wins over a CRS and a box refused.
    ('{"type": "FeatureCollection", "crs": {"properties": {"name": "urn:ogc:def:crs:EPSG:6.6:4326"}}, '
     '"features": ' + POINTS[:-1] + ', ' + BAD_FEATURE + ']}', {"bbox": (1.0, 0.0, 0.0, 1.0)}, ENTRIES),
    ('{"features": ' + POINTS + ', "type": "FeatureCollection", '
     '"crs": {"properties": {"name": "urn:ogc:def:crs:EPSG:6.6:4326"}}}', {"bbox": (1.0, 0.0, 0.0, 1.0)},
     'InvalidCrs: invalid_crs: unsupported GeoJSON CRS name "urn:ogc:def:crs:EPSG:6.6:4326"'),
    ('{"features": ' + POINTS + ', "type": "FeatureCollection"}', {"bbox": (1.0, 0.0, 0.0, 1.0)},
     "InvalidBounds: bounds order must be (left, bottom, right, top)"),
    # The layer is checked before the features, wherever its name is.
    ('{"features": [' + BAD_FEATURE + '], "type": "FeatureCollection", "name": "roads"}', {"layer": "rivers"},
     'InvalidArgument: missing_layer: GeoJSON source has layer Some("roads"), not "rivers"'),
    # Filters never hide a later feature that does not normalise.
    ('{"type": "FeatureCollection", "features": ' + POINTS[:-1] + ', ' + BAD_FEATURE + ']}', {"limit": 1}, ENTRIES),
])
def test_the_first_refusal_wins_wherever_it_is_in_the_text(tmp_path, document, keywords, message):
    with pytest.raises(ValueError) as raised:
        read_vector(write(tmp_path, "bad.geojson", document), **keywords)
    assert str(raised.value).startswith(message)


def _space(rng):
    return rng.choice(["", "", " ", "\n", "\t", "\r\n", "  \n "])


def _emit(value, rng):
    """JSON text of `value` with random white space between the tokens and
    object keys sometimes spelled with \\u escapes; a list of (key, value)
    pairs is an object whose keys may repeat."""
    if isinstance(value, Pairs):
        parts = []
        for key, item in value:
            spelled = json.dumps(key)
            if key and rng.random() < 0.3:
                at = rng.randrange(len(key))
                spelled = '"' + json.dumps(key[:at])[1:-1] + "\\u%04x" % ord(key[at]) + json.dumps(key[at + 1:])[1:-1] + '"'
            parts.append(_space(rng) + spelled + _space(rng) + ":" + _space(rng) + _emit(item, rng) + _space(rng))
        return "{" + ",".join(parts) + "}" if parts else "{" + _space(rng) + "}"
    if isinstance(value, list):
        return "[" + ",".join(_space(rng) + _emit(item, rng) + _space(rng) for item in value) + "]"
    return json.dumps(value)


class Pairs(list):
    pass


TRICKY_TEXT = ['a "type": "Feature"', "[{", "}]", "\\", 'q"', "é ∑ 💡", "features", ""]


def _random_feature(rng):
    members = [("type", "Feature")]
    if rng.random() < 0.8:
        members.append(("properties", Pairs(
            (rng.choice(["k", "name", "type", "features", "x y"]), rng.choice([1, 2.5, None, True] + TRICKY_TEXT))
            for _ in range(rng.randrange(3))) if rng.random() < 0.9 else None))
    if rng.random() < 0.8:
        members.append(("geometry", rng.choice([
            None,
            Pairs([("type", "Point"), ("coordinates", [rng.uniform(-5, 5), rng.uniform(-5, 5)])]),
            Pairs([("coordinates", [[0, 0], [rng.uniform(1, 5), 1.25]]), ("type", "LineString")])])))
    if rng.random() < 0.2:
        members.append(("id", rng.choice([7, "f-1"])))
    rng.shuffle(members)
    return Pairs(members)


def _random_document(rng):
    kind = rng.choice(["collection", "collection", "feature", "geometry"])
    members = []
    if kind == "collection":
        members += [("type", "FeatureCollection"),
                    ("features", [_random_feature(rng) for _ in range(rng.randrange(4))])]
        if rng.random() < 0.2:
            members.append(("features", [_random_feature(rng) for _ in range(rng.randrange(3))]))
    elif kind == "feature":
        members += list(_random_feature(rng))
        if not any(key == "type" for key, _ in members):
            members.append(("type", "Feature"))
        if rng.random() < 0.3:
            members.append(("features", [1, Pairs([("type", "Feature")])]))
    else:
        members += [("type", "Point"), ("coordinates", [rng.uniform(-5, 5), 2.0])]
    if rng.random() < 0.5:
        members.append(("name", rng.choice(["roads", "a \"b\" [c]", "é"])))
    if rng.random() < 0.5:
        members.append(("crs", Pairs([("type", "name"), ("properties", Pairs([("name", rng.choice(
            ["EPSG:3857", "EPSG:4326"]))]))])))
    if rng.random() < 0.4:
        # A foreign member shaped like the members a reader looks for.
        members.append(("extra", Pairs([("type", "FeatureCollection"), ("name", "inner"),
                                        ("features", [_random_feature(rng)]), ("crs", None),
                                        ("text", rng.choice(TRICKY_TEXT))])))
    if rng.random() < 0.1:
        # A repeated type: the last one is the document's.
        members.insert(0, ("type", rng.choice(["Feature", "Point", 3])))
    rng.shuffle(members)
    intended = {"collection": "FeatureCollection", "feature": "Feature", "geometry": "Point"}[kind]
    if [value for key, value in members if key == "type"][-1] != intended:
        members.append(("type", intended))
    return _emit(Pairs(members), rng)


def _expected_features(document):
    def completed(feature):
        feature = dict(feature)
        if not isinstance(feature.get("properties"), dict):
            feature["properties"] = {}
        feature.setdefault("geometry", None)
        return feature

    if document["type"] == "FeatureCollection":
        return [completed(feature) for feature in document["features"]]
    if document["type"] == "Feature":
        return [completed(document)]
    return [{"type": "Feature", "properties": {}, "geometry": document}]


def test_random_documents_read_as_a_json_parser_reads_them(tmp_path):
    rng = random.Random(248)
    for case in range(300):
        text = _random_document(rng)
        document = json.loads(text)
        path = write(tmp_path, "layer.geojson", text)
        read = read_vector(path)
        assert read["features"] == _expected_features(document), text
        info = read["info"]
        name = document.get("name")
        assert info["layer_name"] == (name if isinstance(name, str) else "layer"), text
        crs = document.get("crs")
        code = crs["properties"]["name"].split(":")[1] if isinstance(crs, dict) else None
        assert info["crs_authority"] == ({"name": "EPSG", "code": code} if code else None), text
        # Cut short anywhere, the text is refused as a text, whatever its
        # members before the cut would have said.
        cut = text[:rng.randrange(len(text))]
        with pytest.raises(ValueError) as raised:
            read_vector(write(tmp_path, "layer.geojson", cut), layer="elsewhere")
        assert str(raised.value).startswith("InvalidArgument: invalid_geometry: invalid GeoJSON document: "), cut


def test_equal_numbers_read_alike_and_signed_zeros_stay_apart(tmp_path):
    # Positions that repeat (a ring's closing one, shared borders) may be one
    # float object; the values, their signs and their kinds are the text's.
    ring = [[0.0, -0.0], [1e308, 5e-324], [-0.0, 0.0], [2, 2.0], [0.0, -0.0]]
    path = write(tmp_path, "ring.geojson", '{"type": "Polygon", "coordinates": [' + json.dumps(ring) + "]}")
    read = read_vector(path)["features"][0]["geometry"]["coordinates"][0]
    assert read == ring
    assert [[math.copysign(1, v) for v in p] for p in read] == [[math.copysign(1, v) for v in p] for p in ring]
    assert [[type(v) for v in p] for p in read] == [[type(v) for v in p] for p in ring]
