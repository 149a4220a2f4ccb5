"""Thin-lens depth-of-field functions."""

import math

import numpy as np
import pytest

import _quarvex

SIGNATURES = [
    ("camera_dof_params", "(aperture, focus_distance, focal_length, auto_focus=False, auto_focus_speed=2.0)"),
    ("camera_f_stop_to_aperture", "(f_stop)"),
    ("camera_aperture_to_f_stop", "(aperture)"),
    ("camera_hyperfocal_distance", "(focal_length, f_stop, circle_of_confusion=0.03)"),
    ("camera_depth_of_field_range", "(focal_length, f_stop, focus_distance, circle_of_confusion=0.03)"),
    ("camera_circle_of_confusion", "(depth, focal_length, aperture, focus_distance, sensor_size=36.0)"),
]


def test_registered_after_the_matrix_functions_with_signatures():
    names = [n for n in _quarvex.__all__ if n.startswith("camera_")]
    assert names[4:10] == [name for name, _ in SIGNATURES]
    for name, signature in SIGNATURES:
        assert getattr(_quarvex, name).__text_signature__ == signature
    assert _quarvex.camera_hyperfocal_distance.__doc__ == "Calculate hyperfocal distance for DOF"


def test_aperture_and_f_stop():
    assert _quarvex.camera_f_stop_to_aperture(2.0) == 0.5
    assert _quarvex.camera_aperture_to_f_stop(0.5) == 2.0
    for bad in (0, -1, math.nan, math.inf):
        with pytest.raises(RuntimeError, match="^f_stop must be finite and > 0$"):
            _quarvex.camera_f_stop_to_aperture(bad)
        with pytest.raises(RuntimeError, match="^aperture must be finite and > 0$"):
            _quarvex.camera_aperture_to_f_stop(bad)


def test_hyperfocal_and_sharp_range():
    h = _quarvex.camera_hyperfocal_distance(50, 2)
    assert h == pytest.approx(41716.67, abs=0.01)
    assert h == float(np.float32(50) * np.float32(50) / (np.float32(0.03) * np.float32(2)) + np.float32(50))
    near, far = _quarvex.camera_depth_of_field_range(50, 2, 5000)
    assert near == pytest.approx(4469.6, abs=0.1)
    assert far == pytest.approx(5673.2, abs=0.1)
    near, far = _quarvex.camera_depth_of_field_range(50, 2, 50000)
    assert math.isfinite(near) and far == math.inf
    with pytest.raises(RuntimeError, match="^focus_distance must be finite and > 0$"):
        _quarvex.camera_depth_of_field_range(50, 0, 0)
    with pytest.raises(RuntimeError, match="^circle_of_confusion must be finite and > 0$"):
        _quarvex.camera_hyperfocal_distance(50, 2, circle_of_confusion=-0.03)


def test_circle_of_confusion():
    assert _quarvex.camera_circle_of_confusion(10, 50, 0.5, 5) == pytest.approx(8.1818, abs=1e-3)
    assert _quarvex.camera_circle_of_confusion(5, 50, 0.5, 5) == 0.0
    assert _quarvex.camera_circle_of_confusion(0.01, 0.01, 0.5, 0.02) == 0.0
    with pytest.raises(RuntimeError, match="^sensor_size must be finite and > 0$"):
        _quarvex.camera_circle_of_confusion(10, 50, 0.5, 5, sensor_size=0)


def test_dof_params():
    assert _quarvex.camera_dof_params(0.5, 10, 50) == (0.5, 10.0, 50.0, False, 2.0)
    params = _quarvex.camera_dof_params(0.1, 10, 50, np.bool_(True), 3)
    assert params == (0.10000000149011612, 10.0, 50.0, True, 3.0)
    assert params[3] is True
    assert _quarvex.camera_dof_params(0.1, 10, 50, None)[3] is False
    with pytest.raises(RuntimeError, match="^auto_focus_speed must be finite and > 0$"):
        _quarvex.camera_dof_params(0.5, 10, 50, auto_focus_speed=0)
    with pytest.raises(TypeError, match="auto_focus"):
        _quarvex.camera_dof_params(0.5, 10, 50, 1)
    with pytest.raises(TypeError, match="focal_length"):
        _quarvex.camera_dof_params(0, 10, "long")
