"""MaterialSet: the two factories, their checks and the class surface."""

import inspect
import math

import pytest

from _quarvex import MaterialSet


def test_terrain_default_has_four_layers_and_its_defaults():
    materials = MaterialSet.terrain_default()
    assert materials.material_count == 4
    assert repr(materials) == (
        "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)")
    assert (materials.triplanar_scale, materials.normal_strength, materials.blend_sharpness) == (6.0, 1.0, 4.0)


def test_scalars_are_single_precision_and_given_by_position_or_keyword():
    materials = MaterialSet.terrain_default(0.1, blend_sharpness=2)
    assert materials.triplanar_scale == 0.10000000149011612
    assert materials.blend_sharpness == 2.0
    assert repr(materials) == (
        "MaterialSet(materials=4, triplanar_scale=0.1, normal_strength=1.0, blend_sharpness=2.0)")
    custom = MaterialSet.custom(base_color=(1, 0, 0), metallic=0.51, roughness=0.5, normal_strength=0.25)
    assert custom.material_count == 1
    assert repr(custom) == "MaterialSet(materials=1, triplanar_scale=1.0, normal_strength=0.2, blend_sharpness=1.0)"


@pytest.mark.parametrize("args, kwargs, message", [
    (((1, 0, 0), 0, 0.03), {}, "roughness must be in [0.04, 1.0]"),
    (((1, 0, 0), 1.5, 0.03), {}, "metallic must be in [0, 1]"),
    (((1, 0, 0), 2.0, 0.5), {"triplanar_scale": 0}, "triplanar_scale must be > 0"),
    (((1, 0, 0), 0.5, 0.5), {"normal_strength": -1}, "normal_strength must be >= 0"),
    (((1, 0, 0), 0.5, 0.5), {"blend_sharpness": 0.0}, "blend_sharpness must be > 0"),
])
def test_custom_checks_in_order(args, kwargs, message):
    with pytest.raises(ValueError) as err:
        MaterialSet.custom(*args, **kwargs)
    assert str(err.value) == message


def test_terrain_default_checks_and_lets_nan_through():
    with pytest.raises(ValueError) as err:
        MaterialSet.terrain_default(triplanar_scale=-1.0)
    assert str(err.value) == "triplanar_scale must be > 0"
    assert math.isnan(MaterialSet.terrain_default(normal_strength=math.nan).normal_strength)


@pytest.mark.parametrize("call, error, text", [
    (lambda: MaterialSet.custom((1, 0), 0.5, 0.5), ValueError,
     "argument 'base_color': expected a sequence of length 3 (got 2)"),
    (lambda: MaterialSet.custom([1, 0, 0], 0.5, 0.5), TypeError,
     "argument 'base_color' must be a tuple of 3 numbers, not list"),
    (lambda: MaterialSet.custom((1, 0, 0), "0.5", 0.5), TypeError, "argument 'metallic' must be float, not str"),
    (lambda: MaterialSet.terrain_default(blend_sharpness=None), TypeError,
     "argument 'blend_sharpness' must be float, not NoneType"),
])
def test_unreadable_arguments_name_the_parameter(call, error, text):
    with pytest.raises(error) as err:
        call()
    assert str(err.value) == text


def test_class_surface():
    assert MaterialSet.__module__ == "quarvex._quarvex"
    assert MaterialSet.__doc__ == "Material set for terrain rendering"
    assert str(inspect.signature(MaterialSet.terrain_default)) == (
        "(triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)")
    assert MaterialSet.terrain_default.__doc__ == "\n".join([
        "Create default terrain material set",
        "",
        "Args:",
        "    triplanar_scale: Texture scaling for triplanar mapping (default: 6.0)",
        "    normal_strength: Normal map strength multiplier (default: 1.0)",
        "    blend_sharpness: Triplanar blend sharpness (default: 4.0)",
        "",
        "Returns:",
        "    MaterialSet with rock, grass, and snow materials",
    ])
    assert str(inspect.signature(MaterialSet.custom)) == (
        "(base_color, metallic, roughness, triplanar_scale=1.0, normal_strength=0.0, blend_sharpness=1.0)")
    assert MaterialSet.custom.__doc__ == "Create a material set with a single custom material"
    with pytest.raises(TypeError):
        MaterialSet()
    materials = MaterialSet.terrain_default()
    for name in ("material_count", "triplanar_scale", "normal_strength", "blend_sharpness"):
        with pytest.raises(AttributeError):
            setattr(materials, name, 1)
