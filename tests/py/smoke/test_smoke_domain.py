"""SmokeDomain's grids at the Python boundary: NumPy imports and exports in
[z, y, x] order, their refusals, point sampling against an independent
trilinear interpolator, emitter deposits and the two reports."""
import numpy as np
import pytest
from scipy import ndimage

from _quarvex import SmokeDomain, SmokeEmitter

import smoke_reference as ref

F = np.float32


def pattern(shape, seed=0):
    return np.random.default_rng(seed).random(shape, dtype=np.float32) * F(3)


def test_exports_are_indexed_z_y_x():
    domain = SmokeDomain((8, 4, 2))
    assert domain.to_density_numpy().shape == (2, 4, 8)
    assert domain.to_velocity_numpy().shape == (2, 4, 8, 3)
    ages = domain.to_particle_age_numpy()
    assert ages.shape == (2, 4, 8) and ages.dtype == np.float32 and (ages == -1).all()
    density = np.zeros((2, 4, 8), dtype=F)
    density[1, 2, 7] = 5.0                       # cell x=7, y=2, z=1
    domain.set_density(density)
    # The cell centre of (7, 2, 1) in world units reads the value back.
    assert domain.sample_density((7.5, 2.5, 1.5)) == 5.0
    velocity = np.zeros((2, 4, 8, 3), dtype=F)
    velocity[1, 2, 7] = (1.0, 2.0, 3.0)
    domain.set_velocity(velocity)
    np.testing.assert_array_equal(domain.to_velocity_numpy(), velocity)


def test_from_density_takes_the_dims_from_the_shape_and_round_trips():
    values = pattern((2, 4, 8))
    domain = SmokeDomain.from_density(values, voxel_size=(0.5, 1.0, 2.0), origin=(1.0, 0.0, -1.0))
    assert domain.dims == (8, 4, 2)
    assert domain.voxel_size == (0.5, 1.0, 2.0) and domain.origin == (1.0, 0.0, -1.0)
    np.testing.assert_array_equal(domain.to_density_numpy(), values)
    assert domain.memory_report()["total_bricks"] == 1


@pytest.mark.parametrize("method", ["set_density", "from_density"])
def test_a_fortran_ordered_array_is_read_by_index_not_by_memory(method):
    values = pattern((2, 4, 8), seed=3)
    fortran = np.asfortranarray(values)
    assert not fortran.flags.c_contiguous
    if method == "from_density":
        domain = SmokeDomain.from_density(fortran)
    else:
        domain = SmokeDomain((8, 4, 2))
        domain.set_density(fortran)
    np.testing.assert_array_equal(domain.to_density_numpy(), values)


def test_a_fortran_ordered_velocity_is_read_by_index():
    velocity = pattern((2, 4, 8, 3), seed=4)
    domain = SmokeDomain((8, 4, 2))
    domain.set_velocity(np.asfortranarray(velocity))
    np.testing.assert_array_equal(domain.to_velocity_numpy(), velocity)


@pytest.mark.parametrize("array, error, message", [
    (np.zeros((8, 4, 2), dtype=F), ValueError, "density shape must be (z=2, y=4, x=8)"),
    (np.zeros((2, 4, 16), dtype=F)[:, :, ::2], ValueError, "density must be contiguous float32"),
    (np.zeros((2, 4, 8), dtype=np.float64), TypeError, "'density'"),
    (np.zeros((2, 4, 8, 1), dtype=F), TypeError, "'density'"),
    ([[[0.0] * 8] * 4] * 2, TypeError, "'density'"),
])
def test_set_density_refusals(array, error, message):
    domain = SmokeDomain((8, 4, 2))
    with pytest.raises(error) as caught:
        domain.set_density(array)
    assert message in str(caught.value)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_a_non_finite_density_changes_neither_density_nor_ages(bad):
    domain = SmokeDomain((8, 4, 2))
    first = pattern((2, 4, 8))
    domain.set_density(first)
    ages = domain.to_particle_age_numpy()
    second = np.zeros((2, 4, 8), dtype=F)
    second[1, 3, 5] = bad
    with pytest.raises(ValueError, match="^density contains non-finite values$"):
        domain.set_density(second)
    np.testing.assert_array_equal(domain.to_density_numpy(), first)
    np.testing.assert_array_equal(domain.to_particle_age_numpy(), ages)


def test_ages_mark_cells_strictly_above_the_threshold():
    domain = SmokeDomain((4, 2, 2), sparse_threshold=0.25)
    density = np.array([0.25, np.nextafter(F(0.25), F(1)), 0.0, -3.0] * 4, dtype=F).reshape(2, 2, 4)
    domain.set_density(density)
    np.testing.assert_array_equal(domain.to_particle_age_numpy()[0, 0], [-1.0, 0.0, -1.0, -1.0])


@pytest.mark.parametrize("array, message", [
    (np.zeros((2, 4, 8), dtype=F), "velocity shape must be (z=2, y=4, x=8, 3)"),
    (np.zeros((2, 4, 8, 2), dtype=F), "velocity shape must be (z=2, y=4, x=8, 3)"),
    (np.zeros((8, 4, 2, 3), dtype=F), "velocity shape must be (z=2, y=4, x=8, 3)"),
    (np.zeros((2, 4, 8, 6), dtype=F)[..., ::2], "velocity must be contiguous float32"),
])
def test_set_velocity_refusals(array, message):
    domain = SmokeDomain((8, 4, 2))
    with pytest.raises(ValueError) as caught:
        domain.set_velocity(array)
    assert str(caught.value) == message


def test_a_non_finite_velocity_changes_nothing():
    domain = SmokeDomain((4, 4, 4))
    velocity = np.ones((4, 4, 4, 3), dtype=F)
    domain.set_velocity(velocity)
    bad = velocity.copy()
    bad[3, 3, 3, 2] = np.nan
    with pytest.raises(ValueError, match="^velocity contains non-finite values$"):
        domain.set_velocity(bad)
    np.testing.assert_array_equal(domain.to_velocity_numpy(), velocity)


def test_sampling_matches_clamped_trilinear_interpolation():
    values = pattern((5, 6, 7), seed=7)
    domain = SmokeDomain.from_density(values, voxel_size=(0.5, 2.0, 1.0), origin=(-1.0, 3.0, 0.0))
    rng = np.random.default_rng(11)
    # Index coordinates reaching well outside the grid on every side.
    index = rng.uniform(-3.0, 9.0, size=(200, 3)).astype(F)
    for ix, iy, iz in index:
        world = tuple(float(F(o) + (F(c) + F(0.5)) * F(h))
                      for o, c, h in zip((-1.0, 3.0, 0.0), (ix, iy, iz), (0.5, 2.0, 1.0)))
        position = np.array([world[0] - -1.0, world[1] - 3.0, world[2]], dtype=F) / np.array([0.5, 2.0, 1.0], dtype=F) - F(0.5)
        clamped = np.clip(position[::-1], 0, np.array(values.shape) - 1)
        expected = ndimage.map_coordinates(values.astype(np.float64), clamped.reshape(3, 1), order=1, mode="nearest")
        assert domain.sample_density(world) == pytest.approx(float(expected[0]), rel=2e-6, abs=2e-6)


def test_sampling_clamps_outside_points_to_the_border():
    values = pattern((4, 4, 4), seed=2)
    domain = SmokeDomain.from_density(values)
    # World position = index + 0.5 with a unit voxel at the origin.
    assert domain.sample_density((-2.5, 1.0, 100.5)) == domain.sample_density((0.5, 1.0, 3.5))
    assert domain.sample_density((2.5, 1.5, 0.5)) == values[0, 1, 2]
    assert domain.sample_temperature((1.0, 1.0, 1.0)) == 0.0
    with pytest.raises(TypeError):
        domain.sample_density([1.0, 1.0, 1.0])


def test_add_emitter_deposits_the_reference_amounts_once():
    domain = SmokeDomain((9, 7, 6), voxel_size=(0.5, 0.5, 1.0), origin=(-1.0, 0.0, 0.0))
    emitter = dict(ref.EMITTER_DEFAULTS, center=(1.0, 1.25, 2.5), radius=1.6, density_rate=2.0,
                   temperature_rate=-1.0, fuel_rate=0.5, soot_rate=0.3, humidity_rate=0.25, emission_rate=1.5,
                   velocity=(0.5, 2.0, -1.0), start_time=5.0, end_time=6.0)
    # The time window is not looked at by a direct deposit.
    domain.add_emitter(SmokeEmitter(**emitter), 0.25)
    state = ref.new_state((6, 7, 9))
    ref.add_emitter(state, emitter, 0.25, voxel=(0.5, 0.5, 1.0), origin=(-1.0, 0.0, 0.0))
    assert (state["density"] > 0).sum() > 10
    np.testing.assert_array_equal(domain.to_density_numpy().view(np.uint32), state["density"].view(np.uint32))
    np.testing.assert_array_equal(domain.to_velocity_numpy().view(np.uint32), state["velocity"].view(np.uint32))
    np.testing.assert_array_equal(domain.to_particle_age_numpy(), state["particle_age"])
    assert domain.frame_index == 0 and domain.time_seconds == 0.0


@pytest.mark.parametrize("dt, message", [(0.0, "dt must be finite and > 0"), (float("nan"), "dt must be finite and > 0")])
def test_add_emitter_refuses_a_bad_step_and_changes_nothing(dt, message):
    domain = SmokeDomain((4, 4, 4))
    with pytest.raises(ValueError) as caught:
        domain.add_emitter(SmokeEmitter(center=(2.0, 2.0, 2.0)), dt)
    assert str(caught.value) == message
    assert not domain.to_density_numpy().any()
    with pytest.raises(TypeError, match="'emitter'"):
        domain.add_emitter("emitter", 0.1)


def test_memory_report_of_a_new_domain_and_after_one_occupied_cell():
    domain = SmokeDomain((40, 20, 10))
    report = domain.memory_report()
    assert list(report) == ["voxel_count", "dense_bytes", "active_bricks", "total_bricks", "sparse_bytes_estimate",
                            "utilization", "time_seconds", "frame_index"]
    assert report == dict(voxel_count=8000, dense_bytes=320000, active_bricks=0, total_bricks=3 * 2 * 1,
                          sparse_bytes_estimate=0, utilization=0.0, time_seconds=0.0, frame_index=0)
    density = np.zeros((10, 20, 40), dtype=F)
    density[9, 19, 39] = 1e-4                    # in the last, partial brick along x
    domain.set_density(density)
    report = domain.memory_report()
    assert report["active_bricks"] == 1
    assert report["sparse_bytes_estimate"] == 16 ** 3 * 40 + 64
    assert report["utilization"] == float(F(1) / F(6))


@pytest.mark.parametrize("brick_size, total, sparse", [
    ((16, 16, 16), 3, 4 * 4 * 40 * 40),          # one brick would hold more than the whole grid
    ((8, 2, 2), 5 * 2 * 2, 8 * 2 * 2 * 40 + 64),
    ((1, 1, 1), 4 * 4 * 40, 104),
    # A brick larger than any byte count: the estimate stays the dense size.
    ((2 ** 63, 2 ** 63, 2 ** 63), 1, 4 * 4 * 40 * 40),
])
def test_brick_counts_and_estimate(brick_size, total, sparse):
    domain = SmokeDomain((40, 4, 4), brick_size=brick_size, sparse_threshold=0.5)
    density = np.zeros((4, 4, 40), dtype=F)
    density[0, 0, 0] = -1.0                      # the magnitude counts
    domain.set_density(density)
    report = domain.memory_report()
    assert (report["total_bricks"], report["active_bricks"], report["sparse_bytes_estimate"]) == (total, 1, sparse)


def test_physics_report_of_a_new_domain_and_of_a_filled_one():
    domain = SmokeDomain((6, 5, 4))
    report = domain.physics_report()
    assert list(report) == ["mass", "max_density", "divergence_l2", "time_seconds", "frame_index"]
    assert report == dict(mass=0.0, max_density=0.0, divergence_l2=0.0, time_seconds=0.0, frame_index=0)
    density = pattern((4, 5, 6), seed=5) - F(1)
    velocity = pattern((4, 5, 6, 3), seed=6)
    domain.set_density(density)
    domain.set_velocity(velocity)
    report = domain.physics_report()
    assert report["mass"] == float(ref.sequential_sum(density))
    assert report["max_density"] == float(density.max())
    d = ref.divergence(velocity, (1, 1, 1))
    assert report["divergence_l2"] == float(np.sqrt(ref.sequential_sum(d * d) / F(d.size)))
    domain.set_density(np.full((4, 5, 6), -2.0, dtype=F))
    assert domain.physics_report()["max_density"] == 0.0
