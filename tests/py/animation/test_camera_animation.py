"""Keyframed camera paths: CameraKeyframe, CameraAnimation, CameraState."""

import inspect
import math

import pytest

import _quarvex


def test_classes_and_documentation():
    names = [n for n in _quarvex.__all__ if n.startswith("Camera")]
    assert names == ["CameraKeyframe", "CameraAnimation", "CameraState"]
    for name in names:
        cls = getattr(_quarvex, name)
        assert cls.__module__ == "quarvex._quarvex"
    assert _quarvex.CameraKeyframe.__doc__ == "A single camera keyframe with position and timing."
    assert _quarvex.CameraKeyframe.__text_signature__ == "(time, phi, theta, radius, fov, target=None)"
    assert str(inspect.signature(_quarvex.CameraKeyframe)) == "(time, phi, theta, radius, fov, target=None)"
    assert _quarvex.CameraAnimation.__doc__ == "Camera animation with keyframe storage and interpolation."
    assert _quarvex.CameraAnimation.__text_signature__ == "()"
    assert _quarvex.CameraState.__doc__ == "Interpolated camera state at a given time."
    with pytest.raises(TypeError):
        _quarvex.CameraState()
    anim = _quarvex.CameraAnimation
    assert anim.add_keyframe.__text_signature__ == "($self, time, phi, theta, radius, fov, target=None)"
    assert anim.add_keyframe.__doc__ == "Add a keyframe to the animation."
    assert anim.get_frame_count.__text_signature__ == "($self, fps)"
    assert anim.evaluate.__doc__ == "Evaluate camera state at given time."
    assert anim.duration.__doc__ == "Get animation duration in seconds."
    assert anim.keyframe_count.__doc__ == "Get number of keyframes."


def test_keyframe_values_and_repr():
    k = _quarvex.CameraKeyframe(0.1, 30, 60, 12.5, 45)
    assert k.time == 0.10000000149011612
    assert (k.phi_deg, k.theta_deg, k.radius, k.fov_deg, k.target) == (30.0, 60.0, 12.5, 45.0, None)
    assert repr(k) == "CameraKeyframe(time=0.10, phi=30.00, theta=60.00, radius=12.50, fov=45.00, target=None)"
    t = _quarvex.CameraKeyframe(time=1.5, phi=0, theta=0, radius=0.1, fov=45, target=(1, 2.5, -3))
    assert t.target == (1.0, 2.5, -3.0)
    assert t.radius == 0.1  # kept in double precision
    assert repr(t).endswith("fov=45.00, target=(1.00, 2.50, -3.00))")
    with pytest.raises(AttributeError):
        t.time = 2.0


@pytest.mark.parametrize("kwargs, error", [
    ({"target": [1, 2, 3]}, TypeError),
    ({"target": (1, 2)}, ValueError),
    ({"radius": "far"}, TypeError),
])
def test_keyframe_refusals(kwargs, error):
    args = dict(time=0, phi=0, theta=0, radius=1, fov=45)
    args.update(kwargs)
    with pytest.raises(error):
        _quarvex.CameraKeyframe(**args)


def test_empty_animation():
    anim = _quarvex.CameraAnimation()
    assert anim.evaluate(1.0) is None
    assert anim.duration == 0.0
    assert anim.keyframe_count == 0
    assert anim.get_frame_count(30) == 0
    assert repr(anim) == "CameraAnimation(keyframes=0, duration=0.00s)"


def test_single_keyframe_holds():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(2, 10, 20, 5, 50, target=(1, 2, 3))
    for t in (-5, 2, 100):
        s = anim.evaluate(t)
        assert (s.phi_deg, s.theta_deg, s.radius, s.fov_deg, s.target) == (10.0, 20.0, 5.0, 50.0, (1.0, 2.0, 3.0))
    assert anim.get_frame_count(30) == 61


def test_order_duration_and_frame_count():
    anim = _quarvex.CameraAnimation()
    for time, phi in [(2, 2), (0, 0), (1, 10), (1, 11)]:
        anim.add_keyframe(time, phi, 0, 1, 45)
    assert [(k.time, k.phi_deg) for k in anim.get_keyframes()] == [(0, 0), (1, 10), (1, 11), (2, 2)]
    two = _quarvex.CameraAnimation()
    two.add_keyframe(1, 5, 0, 1, 45)
    two.add_keyframe(3, 9, 0, 1, 45)
    assert two.duration == 3.0
    assert two.keyframe_count == 2
    assert two.get_frame_count(24) == 73
    assert two.evaluate(0).phi_deg == 5.0
    assert repr(two) == "CameraAnimation(keyframes=2, duration=3.00s)"
    with pytest.raises(OverflowError):
        two.get_frame_count(-1)
    with pytest.raises(TypeError):
        two.get_frame_count(24.0)


def test_interpolation():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(0, 0, 0, 10, 45)
    anim.add_keyframe(1, 90, 0, 10, 45)
    assert anim.evaluate(0.5).phi_deg == 45.0
    assert anim.evaluate(0.25).phi_deg == pytest.approx(18.28, abs=0.01)
    state = anim.evaluate(0.5)
    assert repr(state) == "CameraState(phi=45.00, theta=0.00, radius=10.00, fov=45.00, target=None)"
    wrap = _quarvex.CameraAnimation()
    wrap.add_keyframe(0, 350, 0, 1, 45)
    wrap.add_keyframe(1, 10, 0, 1, 45)
    assert wrap.evaluate(0.5).phi_deg == 180.0
    dup = _quarvex.CameraAnimation()
    for time, phi in [(0, 0), (1, 5), (1, 7)]:
        dup.add_keyframe(time, phi, 0, 1, 45)
    assert dup.evaluate(1).phi_deg == 5.0


def test_targets_need_both_ends_of_the_segment():
    half = _quarvex.CameraAnimation()
    half.add_keyframe(0, 0, 0, 1, 45, (0, 0, 0))
    half.add_keyframe(1, 0, 0, 1, 45)
    assert half.evaluate(0.5).target is None
    both = _quarvex.CameraAnimation()
    both.add_keyframe(-1, 0, 0, 1, 45)
    both.add_keyframe(0, 0, 0, 1, 45, (0, 0, 0))
    both.add_keyframe(1, 0, 0, 1, 45, (10, 20, 30))
    both.add_keyframe(2, 0, 0, 1, 45)
    assert both.evaluate(0.5).target == pytest.approx((5.0, 10.0, 15.0))


def test_replace_is_all_or_nothing():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(0, 1, 0, 1, 45)
    k = _quarvex.CameraKeyframe(5, 2, 0, 1, 45)
    with pytest.raises(TypeError, match="CameraKeyframe"):
        anim.replace_keyframes([k, 3])
    assert [x.phi_deg for x in anim.get_keyframes()] == [1.0]
    with pytest.raises(TypeError):
        anim.replace_keyframes(7)

    def failing():
        yield k
        raise KeyError("stop")
    with pytest.raises(KeyError):
        anim.replace_keyframes(failing())
    assert anim.keyframe_count == 1

    anim.replace_keyframes(iter([k, _quarvex.CameraKeyframe(-1, 3, 0, 1, 45)]))
    assert [x.time for x in anim.get_keyframes()] == [-1.0, 5.0]
    anim.replace_keyframes([])
    assert anim.keyframe_count == 0


def test_nan_times_are_refused():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(0, 0, 0, 1, 45)
    with pytest.raises(ValueError, match="^keyframe time must not be NaN$"):
        anim.add_keyframe(math.nan, 0, 0, 1, 45)
    with pytest.raises(ValueError, match="^keyframe time must not be NaN$"):
        anim.replace_keyframes([_quarvex.CameraKeyframe(math.nan, 0, 0, 1, 45)])
    assert anim.keyframe_count == 1


def test_results_are_independent_copies():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(0, 1, 0, 1, 45)
    keys = anim.get_keyframes()
    state = anim.evaluate(0)
    anim.clear_keyframes()
    assert anim.keyframe_count == 0
    assert keys[0].phi_deg == 1.0 and state.phi_deg == 1.0


def test_the_iteration_of_replace_cannot_reach_the_same_animation():
    anim = _quarvex.CameraAnimation()
    anim.add_keyframe(0, 1, 0, 1, 45)

    def meddling():
        yield _quarvex.CameraKeyframe(1, 2, 0, 1, 45)
        anim.add_keyframe(9, 9, 0, 1, 45)
    with pytest.raises(RuntimeError, match="busy"):
        anim.replace_keyframes(meddling())
    assert [x.phi_deg for x in anim.get_keyframes()] == [1.0]
    anim.add_keyframe(2, 3, 0, 1, 45)  # usable again afterwards
    assert anim.keyframe_count == 2
