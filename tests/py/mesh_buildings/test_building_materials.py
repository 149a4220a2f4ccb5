"""Building materials: presets by name (trimmed, lower-cased) and the tag
rules in their order, explicit material tags, then a facade colour by name
or hexadecimal (linearised from sRGB), then the building type."""

import json

import pytest

import _quarvex

BRICK = ((0.55, 0.25, 0.18), 0.75, 0.0, 1.5)
DEFAULT = ((0.7, 0.7, 0.7), 0.6, 0.0, 1.5)


def srgb_to_linear(channel):
    v = channel / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def assert_material(material, expected):
    albedo, roughness, metallic, ior = expected
    assert list(material) == ["albedo", "roughness", "metallic", "ior", "emissive"]
    assert material["albedo"] == pytest.approx(albedo, abs=1e-6)
    assert material["roughness"] == pytest.approx(roughness)
    assert material["metallic"] == pytest.approx(metallic)
    assert material["ior"] == pytest.approx(ior)
    assert material["emissive"] == 0.0


@pytest.mark.parametrize("name, expected", [
    (" Brick ", BRICK),
    ("BRICKS", BRICK),
    ("brickwork", DEFAULT),
    ("aluminium", ((0.91, 0.92, 0.92), 0.3, 0.95, 1.44)),
    ("glass", ((0.04, 0.04, 0.05), 0.1, 0.0, 1.52)),
    ("metal_roof", ((0.6, 0.6, 0.62), 0.4, 0.7, 2.0)),
    ("", DEFAULT),
])
def test_material_by_name(name, expected):
    assert_material(_quarvex.material_from_name_py(name), expected)


GREY_808080 = srgb_to_linear(0x80)


@pytest.mark.parametrize("tags, expected", [
    ({}, DEFAULT),
    ({"building:material": "unlisted", "building:colour": "red"}, DEFAULT),
    ({"building:facade:material": "glass", "material": "brick"}, ((0.04, 0.04, 0.05), 0.1, 0.0, 1.52)),
    ({"material": " Brick "}, BRICK),
    ({"building:colour": "#ffffff"}, ((1, 1, 1), 0.6, 0.0, 1.5)),
    ({"building:colour": "#808080"}, ((GREY_808080,) * 3, 0.6, 0.0, 1.5)),
    ({"building:colour": " #FFF "}, ((1, 1, 1), 0.6, 0.0, 1.5)),
    ({"building:colour": "#f00"}, ((1, 0, 0), 0.6, 0.0, 1.5)),
    ({"building:colour": "Gray"}, ((0.5, 0.5, 0.5), 0.6, 0.0, 1.5)),
    ({"building:color": "tan"}, ((0.82, 0.71, 0.55), 0.6, 0.0, 1.5)),
    ({"building:colour": "#12345", "building": "house"}, BRICK),
    ({"building:colour": "#12345g", "building": "house"}, BRICK),
    ({"building:colour": "teal", "building:color": "red", "building": "house"}, BRICK),
    ({"building": "House"}, BRICK),
    ({"building": " house"}, DEFAULT),
    ({"building": "cathedral"}, ((0.65, 0.6, 0.5), 0.6, 0.0, 1.5)),
    ({"building": "yes"}, DEFAULT),
])
def test_material_from_tags(tags, expected):
    assert_material(_quarvex.material_from_tags_py(json.dumps(tags)), expected)


def test_linearised_grey_is_about_0_2159_and_a_named_grey_exactly_half():
    linear = _quarvex.material_from_tags_py('{"building:colour": "#808080"}')["albedo"]
    assert linear == pytest.approx((0.2159,) * 3, abs=1e-4)
    assert _quarvex.material_from_tags_py('{"building:colour": "gray"}')["albedo"] == (0.5, 0.5, 0.5)


@pytest.mark.parametrize("text", ['{"building": 3}', '["brick"]', '{"building": "house"', '{"a": null}'])
def test_tags_that_are_not_an_object_of_texts_are_invalid_json(text):
    with pytest.raises(ValueError, match=r"^invalid JSON: .+"):
        _quarvex.material_from_tags_py(text)


@pytest.mark.parametrize("function, argument", [("material_from_name_py", "name"), ("material_from_tags_py", "tags_json")])
def test_a_non_text_argument_is_named(function, argument):
    with pytest.raises(TypeError, match=argument):
        getattr(_quarvex, function)(3)
