"""SmokeDomain's configuration, SmokeEmitter and SmokeStepSettings: what
each accepts and refuses, with the exact messages, their text signatures,
reprs and conversions."""
import inspect
import math

import pytest

from _quarvex import SmokeDomain, SmokeEmitter, SmokeStepSettings

FLT_MAX = 3.4028234663852886e38


@pytest.mark.parametrize("kwargs, message", [
    (dict(dims=(1, 5, 5)), "dims[0] must be >= 2"),
    (dict(dims=(4, 1, 4)), "dims[1] must be >= 2"),
    (dict(dims=(256, 256, 257)), "smoke domain has 16842752 voxels, exceeding CPU reference limit 16777216"),
    # A product past 64 bits is counted, not wrapped into a small number.
    (dict(dims=(2**32, 2**32, 2)), "smoke domain has 36893488147419103232 voxels, exceeding CPU reference limit 16777216"),
    (dict(dims=(2, 2, 2), voxel_size=(1.0, 0.0, 1.0)), "voxel_size[1] must be finite and > 0"),
    (dict(dims=(2, 2, 2), voxel_size=(1.0, 1.0, math.inf)), "voxel_size[2] must be finite and > 0"),
    (dict(dims=(2, 2, 2), origin=(0.0, math.nan, 0.0)), "origin[1] must be finite"),
    (dict(dims=(4, 4, 4), brick_size=(0, 1, 1)), "brick_size[0] must be >= 1"),
    (dict(dims=(2, 2, 2), brick_size=(16, 0, 16)), "brick_size[1] must be >= 1"),
    (dict(dims=(2, 2, 2), sparse_threshold=-1e-9), "sparse_threshold must be finite and >= 0"),
    (dict(dims=(2, 2, 2), sparse_threshold=math.nan), "sparse_threshold must be finite and >= 0"),
    # The dims are checked before anything else.
    (dict(dims=(1, 2, 2), voxel_size=(0.0, 0.0, 0.0)), "dims[0] must be >= 2"),
])
def test_a_refused_domain_configuration_raises_value_error_with_its_message(kwargs, message):
    with pytest.raises(ValueError) as caught:
        SmokeDomain(**kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs", [
    dict(dims=(2, 2, 2)),
    dict(dims=(3, 2, 2), sparse_threshold=0.0),
    dict(dims=(3, 2, 2), sparse_threshold=-0.0),
    dict(dims=(3, 2, 2), origin=(-5.0, -1.0, -2.0), voxel_size=(1e-40, 2.0, 0.5)),  # a subnormal edge passes
])
def test_an_accepted_configuration_builds_an_empty_domain(kwargs):
    domain = SmokeDomain(**kwargs)
    assert domain.dims == kwargs["dims"]
    assert domain.frame_index == 0 and domain.time_seconds == 0.0


def test_domain_properties_read_back_as_tuples_of_the_rounded_values():
    domain = SmokeDomain((4, 3, 2), voxel_size=(0.1, 2, 3.0), origin=(-1, 0.5, 2.25), sparse_threshold=0.01)
    assert domain.dims == (4, 3, 2)
    assert domain.voxel_size == (float.fromhex("0x1.99999ap-4"), 2.0, 3.0)
    assert domain.origin == (-1.0, 0.5, 2.25)
    assert all(type(v) is float for v in domain.voxel_size + domain.origin)
    with pytest.raises(AttributeError):
        domain.dims = (2, 2, 2)


@pytest.mark.parametrize("kwargs, error", [
    (dict(dims=[4, 4, 4]), TypeError),              # a list is no triple
    (dict(dims=(4, 4)), ValueError),
    (dict(dims=(4, 4, -1)), OverflowError),
    (dict(dims=(4, 4, 4.0)), TypeError),
    (dict(dims=(4, 4, 4), voxel_size=[1, 1, 1]), TypeError),
    (dict(dims=(4, 4, 4), sparse_threshold="0"), TypeError),
    (dict(), TypeError),
])
def test_domain_arguments_convert_strictly(kwargs, error):
    with pytest.raises(error):
        SmokeDomain(**kwargs)


def test_domain_repr_and_signature():
    assert repr(SmokeDomain((64, 32, 48))) == "SmokeDomain(dims=[64, 32, 48], time_seconds=0.000, frame_index=0)"
    assert SmokeDomain.__text_signature__ == "(dims, voxel_size=..., origin=..., brick_size=..., sparse_threshold=1.0e-5)"
    assert SmokeDomain.step.__text_signature__ == "($self, settings, emitters=None)"
    assert SmokeDomain.from_density.__text_signature__ == "(density, voxel_size=..., origin=...)"


@pytest.mark.parametrize("kwargs, message", [
    (dict(start_time=2.0, end_time=1.0), "end_time must be >= start_time"),
    (dict(end_time=math.inf), "end_time must be finite"),
    (dict(center=(0.0, math.nan, 0.0)), "center[1] must be finite"),
    (dict(radius=0.0), "radius must be finite and > 0"),
    (dict(radius=-1.0), "radius must be finite and > 0"),
    (dict(fuel_rate=math.inf), "fuel_rate must be finite"),
    (dict(velocity=(0.0, 0.0, -math.inf)), "velocity[2] must be finite"),
    # A value past the float range rounds to infinity and is refused.
    (dict(emission_rate=1e39), "emission_rate must be finite"),
    # Finiteness of the rates comes before the order of the times.
    (dict(soot_rate=math.nan, start_time=2.0, end_time=1.0), "soot_rate must be finite"),
])
def test_a_refused_emitter_raises_value_error_with_its_message(kwargs, message):
    with pytest.raises(ValueError) as caught:
        SmokeEmitter(**kwargs)
    assert str(caught.value) == message


def test_emitter_defaults_edges_and_repr():
    e = SmokeEmitter()
    assert repr(e) == "SmokeEmitter(center=[0.0, 0.0, 0.0], radius=1, density_rate=1)"
    assert (e.center, e.radius, e.velocity, e.soot_rate, e.start_time, e.end_time) == (
        (0.0, 0.0, 0.0), 1.0, (0.0, 1.0, 0.0), float.fromhex("0x1.99999ap-3"), 0.0, FLT_MAX)
    SmokeEmitter(start_time=1.5, end_time=1.5)                 # equal times pass
    SmokeEmitter(density_rate=-2.0, humidity_rate=-1.0)        # so do negative rates
    assert repr(SmokeEmitter(center=(0, 2.5, 1e-5), radius=0.25, density_rate=-3)) == \
        "SmokeEmitter(center=[0.0, 2.5, 1e-5], radius=0.25, density_rate=-3)"
    assert SmokeEmitter.__text_signature__ == (
        "(center=..., radius=1.0, density_rate=1.0, temperature_rate=1.0, fuel_rate=0.0, soot_rate=0.2, "
        "humidity_rate=0.0, emission_rate=1.0, velocity=..., start_time=0.0, end_time=3.4028235e38)")


@pytest.mark.parametrize("name, value, message", [
    ("radius", 0.0, "radius must be finite and > 0"),
    ("end_time", -1.0, "end_time must be >= start_time"),
    ("center", (0.0, math.inf, 0.0), "center[1] must be finite"),
    ("start_time", math.nan, "start_time must be finite"),
])
def test_a_refused_emitter_setter_keeps_the_old_value(name, value, message):
    e = SmokeEmitter(radius=2.0, center=(1.0, 2.0, 3.0))
    before = getattr(e, name)
    with pytest.raises(ValueError) as caught:
        setattr(e, name, value)
    assert str(caught.value) == message
    assert getattr(e, name) == before


def test_emitter_setters_convert_and_refuse_deletion():
    e = SmokeEmitter()
    e.velocity = (1, 2, 3)
    e.radius = 3
    assert e.velocity == (1.0, 2.0, 3.0) and e.radius == 3.0
    with pytest.raises(TypeError, match="'value'"):
        e.center = [1.0, 2.0, 3.0]
    with pytest.raises(TypeError, match="'value'"):
        e.radius = "big"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del e.radius
    assert e.center == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("kwargs, message", [
    (dict(vorticity=-0.1), "decay, damping, diffusion, vorticity, and turbulence must be >= 0"),
    (dict(turbulence_strength=-1.0), "decay, damping, diffusion, vorticity, and turbulence must be >= 0"),
    (dict(boundary_damping=1.01), "boundary_damping must be in [0, 1]"),
    (dict(boundary_damping=-0.01), "boundary_damping must be in [0, 1]"),
    (dict(dt=0.0), "dt must be > 0"),
    (dict(dt=math.nan), "dt must be finite"),
    (dict(buoyancy=math.inf), "buoyancy must be finite"),
    (dict(wind=(0.0, 0.0, math.nan)), "wind[2] must be finite"),
    # Finiteness of every rate first, then dt, then the signs.
    (dict(dt=-1.0, boundary_damping=math.inf), "boundary_damping must be finite"),
    (dict(dt=-1.0, vorticity=-1.0), "dt must be > 0"),
    # Each iteration sweeps the whole grid twice: the count is bounded.
    (dict(pressure_iterations=10001), "pressure_iterations must be <= 10000"),
    (dict(pressure_iterations=2**32 - 1, wind=(math.inf, 0.0, 0.0)), "wind[0] must be finite"),
])
def test_refused_step_settings_raise_value_error_with_their_message(kwargs, message):
    with pytest.raises(ValueError) as caught:
        SmokeStepSettings(**kwargs)
    assert str(caught.value) == message


def test_step_settings_edges_repr_and_immutability():
    SmokeStepSettings(buoyancy=-0.5)
    SmokeStepSettings(boundary_damping=1.0, pressure_iterations=0, turbulence_seed=2**32 - 1)
    SmokeStepSettings(pressure_iterations=10000)
    s = SmokeStepSettings()
    assert repr(s) == "SmokeStepSettings(dt=0.033333335, pressure_iterations=20)"
    assert repr(SmokeStepSettings(dt=0.5, pressure_iterations=3)) == "SmokeStepSettings(dt=0.5, pressure_iterations=3)"
    with pytest.raises(AttributeError):
        s.dt = 1.0
    with pytest.raises(OverflowError):
        SmokeStepSettings(pressure_iterations=2**32)
    with pytest.raises(TypeError):
        SmokeStepSettings(mac_cormack=1)
    with pytest.raises(TypeError):
        SmokeStepSettings(wind=[0.0, 0.0, 0.0])
    assert str(inspect.signature(SmokeStepSettings)).startswith("(dt=0.033333335, density_decay=0.015,")
