"""parse_osm_features: Overpass JSON payloads as GeoJSON FeatureCollections
(tagged nodes as points, tagged ways as lines or rings, relations counted),
the tag filter, and the payloads refused as a whole."""
import json

import pytest

import quarvex as qv

EMPTY_WARNING = {"code": "empty_feature_set", "field": None,
                 "message": "empty_feature_set: OSM payload parsed to zero features"}
INCOMPLETE_WARNING = {"code": "incomplete_way", "field": None,
                      "message": "incomplete_way: skipped way with missing node coordinates"}
RELATION_WARNING = {"code": "unsupported_relation", "field": None,
                    "message": "unsupported_relation: OSM relations are not parsed by the first-pass backend"}

# A square of four corners and a fifth node on corner 1's spot.
NODES = [
    {"type": "node", "id": 1, "lat": 52.5, "lon": 13.4},
    {"type": "node", "id": 2, "lat": 52.5, "lon": 13.5},
    {"type": "node", "id": 3, "lat": 52.6, "lon": 13.5},
    {"type": "node", "id": 4, "lat": 52.6, "lon": 13.4},
    {"type": "node", "id": 5, "lat": 52.5, "lon": 13.4},
]
POSITIONS = {1: [13.4, 52.5], 2: [13.5, 52.5], 3: [13.5, 52.6], 4: [13.4, 52.6], 5: [13.4, 52.5]}


def way(refs, tags=None):
    return {"type": "way", "nodes": refs, "tags": {"building": "yes"} if tags is None else tags}


def parse(elements, tags=None):
    return qv.parse_osm_features({"elements": elements}, tags)


def test_an_empty_payload_gives_an_empty_collection_and_one_warning():
    result = qv.parse_osm_features('{"elements": []}')
    assert list(result) == ["bounds", "crs", "features", "skipped", "type", "warnings"]
    assert result == {"bounds": None, "crs": {"code": "4326", "name": "EPSG"}, "features": [], "skipped": {},
                      "type": "FeatureCollection", "warnings": [EMPTY_WARNING]}


def test_a_tagged_node_becomes_a_point():
    node = {"type": "node", "id": 1, "lat": 52.5, "lon": 13.4, "tags": {"building": "yes"}}
    result = parse([node])
    assert result["features"] == [{"geometry": {"coordinates": [13.4, 52.5], "type": "Point"},
                                   "properties": {"building": "yes"}, "type": "Feature"}]
    assert list(result["features"][0]) == ["geometry", "properties", "type"]
    assert result["bounds"] == [13.4, 52.5, 13.4, 52.5]
    assert result["warnings"] == [] and result["skipped"] == {}


@pytest.mark.parametrize("tags, filter_, kept", [
    (None, None, False),  # an untagged node is only a way's corner
    ({}, None, True),
    ({}, {}, True),
    ({}, {"building": True}, False),
    ({"building": "no"}, {"building": True}, True),
    ({"building": "no"}, {"building": "yes"}, False),
    ({"building": "yes"}, {"building": "yes"}, True),
    ({"building": "no"}, {"building": False}, True),
    ({"building": 1}, {"building": None}, True),
    ({"building": 1}, {"building": "1"}, False),
    ({"amenity": "cafe"}, {"building": False}, False),
    ({"building": "yes"}, {"building": "yes", "roof": True}, False),
    ({"building": "yes"}, ["roof"], True),  # a filter that is no object lets everything through
])
def test_the_filter_keeps_nodes_by_their_tags(tags, filter_, kept):
    node = {"type": "node", "id": 1, "lat": 52.5, "lon": 13.4}
    if tags is not None:
        node["tags"] = tags
    features = parse([node], filter_)["features"]
    assert len(features) == (1 if kept else 0)
    if kept:
        assert features[0]["properties"] == tags


@pytest.mark.parametrize("refs, geometry", [
    ([1, 2, 3, 1], "Polygon"),
    ([1, 2, 3, 5], "Polygon"),  # node 5 sits on node 1's spot: the ring is closed
    ([1, 2, 3, 4, 1], "Polygon"),
    ([1, 2, 1], "LineString"),
    ([1, 2], "LineString"),
    ([1, 2, 3, 4], "LineString"),
    ([1, 1], "LineString"),
])
def test_a_way_is_a_ring_when_it_closes_over_four_positions(refs, geometry):
    result = parse(NODES + [way(refs)])
    assert len(result["features"]) == 1
    got = result["features"][0]["geometry"]
    positions = [POSITIONS[r] for r in refs]
    assert got == {"coordinates": [positions] if geometry == "Polygon" else positions, "type": geometry}
    assert result["features"][0]["properties"] == {"building": "yes"}
    xs = [p[0] for p in positions]
    ys = [p[1] for p in positions]
    assert result["bounds"] == [min(xs), min(ys), max(xs), max(ys)]


@pytest.mark.parametrize("refs", [[1], [], [1, 99], [99, 1, 2], [1, 2.0, 3], [1, "2", 3], [1, 2**63, 2]])
def test_a_way_without_two_known_positions_is_counted_as_incomplete(refs):
    result = parse(NODES + [way(refs)])
    assert result["features"] == []
    assert result["skipped"] == {"incomplete_way": 1}
    assert result["warnings"] == [INCOMPLETE_WARNING, EMPTY_WARNING]
    assert result["bounds"] is None


def test_incomplete_ways_are_counted_each_and_warned_about_once():
    result = parse(NODES + [way([1]), way([1, 2]), way([7, 8])])
    assert result["skipped"] == {"incomplete_way": 2}
    assert result["warnings"] == [INCOMPLETE_WARNING]
    assert [f["geometry"]["type"] for f in result["features"]] == ["LineString"]


def test_a_relation_is_counted_even_when_the_filter_excludes_everything():
    relation = {"type": "relation", "id": 9, "members": [], "tags": {"type": "multipolygon"}}
    tagged = {"type": "node", "id": 6, "lat": 1.0, "lon": 2.0, "tags": {"amenity": "cafe"}}
    result = parse(NODES + [tagged, relation, way([1, 2, 3, 1])], {"shop": True})
    assert result["skipped"] == {"unsupported_relation": 1}
    assert result["warnings"] == [RELATION_WARNING, EMPTY_WARNING]


def test_features_follow_the_element_order_and_bounds_span_them_all():
    later_node = {"type": "node", "id": 7, "lat": -3.0, "lon": 170.0, "tags": {"name": "x"}}
    elements = [way([1, 2, 3, 1]), {"type": "node", "id": 8, "lat": 60, "lon": -20, "tags": {}},
                *NODES, later_node, {"type": "area", "id": 3}, "node", {"type": 1}, way([4, 3])]
    result = parse(elements)
    assert [f["geometry"]["type"] for f in result["features"]] == ["Polygon", "Point", "Point", "LineString"]
    # Integer degrees come out as floats.
    assert result["features"][1]["geometry"]["coordinates"] == [-20.0, 60.0]
    assert result["bounds"] == [-20.0, -3.0, 170.0, 60.0]
    assert result["warnings"] == []


def test_a_later_node_replaces_an_earlier_one_of_the_same_id():
    moved = {"type": "node", "id": 2, "lat": 0.0, "lon": 0.0}
    result = parse(NODES + [moved, way([1, 2])])
    assert result["features"][0]["geometry"]["coordinates"] == [[13.4, 52.5], [0.0, 0.0]]


@pytest.mark.parametrize("node, message", [
    ({"type": "node", "id": 1.5, "lat": 1, "lon": 2}, "malformed_payload: OSM node is missing id"),
    ({"type": "node", "id": 1.0, "lat": 1, "lon": 2, "tags": {}}, "malformed_payload: OSM node is missing id"),
    ({"type": "node", "id": 2**63, "lat": 1, "lon": 2}, "malformed_payload: OSM node is missing id"),
    ({"type": "node", "lat": 1, "lon": 2}, "malformed_payload: OSM node is missing id"),
    ({"type": "node", "id": 1, "lon": 2}, "malformed_payload: OSM node is missing lat"),
    ({"type": "node", "id": 1, "lon": 2, "tags": {"building": "yes"}}, "malformed_payload: OSM node is missing lat"),
    ({"type": "node", "id": 1, "lat": "1", "lon": 2}, "malformed_payload: OSM node is missing lat"),
    ({"type": "node", "id": 1, "lat": 1, "lon": None}, "malformed_payload: OSM node is missing lon"),
    # id is checked before lat, lat before lon.
    ({"type": "node", "id": "1"}, "malformed_payload: OSM node is missing id"),
])
def test_a_node_without_a_valid_id_lat_or_lon_fails_the_whole_call(node, message):
    with pytest.raises(ValueError) as raised:
        parse(NODES + [way([1, 2]), node])
    assert str(raised.value) == f"InvalidArgument: {message}"


def test_negative_and_largest_ids_are_node_ids():
    nodes = [{"type": "node", "id": -(2**63), "lat": 1, "lon": 2}, {"type": "node", "id": 2**63 - 1, "lat": 3, "lon": 4}]
    result = parse(nodes + [way([-(2**63), 2**63 - 1])])
    assert result["features"][0]["geometry"]["coordinates"] == [[2.0, 1.0], [4.0, 3.0]]


@pytest.mark.parametrize("element, filter_, fails", [
    ({"type": "way", "tags": {"building": "yes"}}, None, True),
    ({"type": "way", "tags": {"building": "yes"}, "nodes": {"0": 1}}, {"building": True}, True),
    ({"type": "way", "tags": {"building": "yes"}}, {"building": "no"}, False),
    ({"type": "way", "tags": {}}, None, False),
    ({"type": "way"}, None, False),
    ({"type": "way", "tags": ["building"]}, None, False),
])
def test_a_wanted_way_without_a_node_list_fails(element, filter_, fails):
    if fails:
        with pytest.raises(ValueError) as raised:
            parse(NODES + [element], filter_)
        assert str(raised.value) == "InvalidArgument: malformed_payload: OSM way is missing nodes"
    else:
        assert parse(NODES + [element], filter_)["features"] == []


@pytest.mark.parametrize("payload", [{}, {"elements": {}}, [], {"elements": None}, '{"elements": 3}'])
def test_a_payload_without_an_elements_array_is_refused(payload):
    with pytest.raises(ValueError) as raised:
        qv.parse_osm_features(payload)
    assert str(raised.value) == "InvalidArgument: malformed_payload: OSM JSON payload must include an elements array"


@pytest.mark.parametrize("text", ['{"elements": [', "", "nan", "[" * 600 + "]" * 600])
def test_a_payload_text_that_is_no_json_is_refused(text):
    with pytest.raises(ValueError) as raised:
        qv.parse_osm_features(text)
    assert str(raised.value).startswith("InvalidArgument: malformed_payload: invalid OSM JSON: ")


def test_the_query_result_parses_into_features():
    payload = {"elements": NODES + [way([1, 2, 3, 4, 1], {"building": "yes", "name": "Haus"})]}
    queried = qv.query_osm_features((13.3, 52.5, 13.6, 52.7), {"building": True},
                                    {"osm_json": json.dumps(payload)})
    result = qv.parse_osm_features(queried["osm_json"], {"building": True})
    assert [f["properties"] for f in result["features"]] == [{"building": "yes", "name": "Haus"}]
    assert result["bounds"] == [13.4, 52.5, 13.5, 52.6]
