"""The roof shape a building's properties suggest: an explicit roof-shape
tag decides alone (trimmed and lower-cased), else the building type
(lower-cased only), with the onion domes of orthodox churches."""

import json

import pytest

import _quarvex


@pytest.mark.parametrize("properties, roof", [
    ({"building": "house"}, "gabled"),
    ({"building": "House"}, "gabled"),
    ({"building": " house"}, "flat"),
    ({"building": "apartments"}, "hipped"),
    ({"building": "carport"}, "shed"),
    ({"building": "warehouse"}, "flat"),
    ({"building": "yes"}, "flat"),
    ({"building": "house", "roof:shape": "hip"}, "flat"),
    ({"roof:shape": " Skillion "}, "skillion"),
    ({"roof:shape": "lean-to"}, "shed"),
    ({"roof_shape": "dome", "roof:shape": "onion"}, "onion"),
    ({"building:roof:shape": "mansard", "roof:shape": "flat"}, "mansard"),
    ({"roof:shape": None, "building": "barn"}, "gabled"),
    ({"roof:shape": 3}, "flat"),
    ({"building": "church", "religion": "christian", "denomination": "russian_orthodox"}, "onion"),
    ({"building": "church", "religion": "Christian", "denomination": "russian_orthodox"}, "gabled"),
    ({"building": "chapel", "religion": "christian", "denomination": "Orthodox"}, "gabled"),
    ({"building": "mosque"}, "gabled"),
    ({}, "flat"),
    ([], "flat"),
    ("house", "flat"),
])
def test_roof_type_from_properties(properties, roof):
    assert _quarvex.infer_roof_type_py(json.dumps(properties)) == roof


def test_text_that_is_no_json_is_refused_with_the_reader_fault():
    with pytest.raises(ValueError, match=r"^invalid JSON: .+"):
        _quarvex.infer_roof_type_py('{"building": "house"')


def test_docstring():
    assert _quarvex.infer_roof_type_py.__doc__.endswith(
        "P4.1: Python binding for roof type inference from GeoJSON properties")
