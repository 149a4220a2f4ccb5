"""Scene order-independent transparency: enabling with modes and
qualities, the effective mode names, support, statistics and the refusals.
(The picture of two translucent layers composed over the frame is a native
test: nothing in Python hands the scene translucent surfaces yet.)"""
import pytest

import _quarvex as q

NOT_ENABLED = "Dual-source OIT not enabled. Call enable_dual_source_oit() first."


@pytest.fixture(scope="module")
def supported():
    return q.Scene(16, 16, 2).is_dual_source_supported()


@pytest.fixture
def scene():
    return q.Scene(16, 16, 2)


@pytest.mark.parametrize("mode, with_support, without_support", [
    ("auto", ("dual_source", "dual_source"), ("wboit", "wboit_fallback")),
    (None, ("dual_source", "dual_source"), ("wboit", "wboit_fallback")),
    ("wboit", ("wboit", "wboit_fallback"), ("wboit", "wboit_fallback")),
    ("dual_source", ("dual_source", "dual_source"), ("wboit", "wboit_fallback")),
])
def test_enable_oit_picks_the_mode_the_device_can_compose(scene, supported, mode, with_support, without_support):
    scene.enable_oit(mode)
    assert scene.is_oit_enabled() is True and scene.is_dual_source_oit_enabled() is True
    assert (scene.get_oit_mode(), scene.get_dual_source_oit_mode()) == (with_support if supported else without_support)
    assert scene.get_dual_source_oit_quality() == "medium"
    assert scene.get_dual_source_oit_stats() == (0, 0, 0, 0.0, 0.0, 0.0)
    assert scene.get_stats()["passes_enabled"] == ["terrain", "dual_source_oit"]


@pytest.mark.parametrize("off", ["standard", "disabled"])
def test_standard_switches_it_off(scene, off):
    scene.enable_oit()
    scene.enable_oit(off)
    assert scene.is_oit_enabled() is False and scene.get_oit_mode() == "disabled"
    with pytest.raises(RuntimeError) as caught:
        scene.get_dual_source_oit_mode()
    assert str(caught.value) == NOT_ENABLED
    assert scene.get_stats()["passes_enabled"] == ["terrain"]


def test_the_disabled_mode_keeps_the_family_on(scene):
    scene.enable_dual_source_oit(None, "ultra")
    assert scene.get_dual_source_oit_quality() == "ultra"
    scene.set_dual_source_oit_mode("disabled")
    assert scene.is_oit_enabled() is True
    assert scene.get_oit_mode() == "disabled" and scene.get_dual_source_oit_mode() == "disabled"
    scene.set_dual_source_oit_mode("wboit_fallback")
    assert scene.get_oit_mode() == "wboit"
    scene.set_dual_source_oit_quality("low")
    assert scene.get_dual_source_oit_quality() == "low"
    assert scene.set_dual_source_oit_params(1.0, 0.5, 4.0, 1.0) is None
    scene.disable_dual_source_oit()
    assert scene.is_dual_source_oit_enabled() is False


@pytest.mark.parametrize("call, message", [
    (lambda s: s.enable_oit("fast"), "Invalid OIT mode 'fast'. Use 'standard', 'wboit', 'dual_source', or 'auto'."),
    (lambda s: s.enable_dual_source_oit("disabled"), "Invalid mode. Use 'dual_source', 'wboit_fallback', or 'automatic'."),
    (lambda s: s.enable_dual_source_oit(None, "Medium"), "Invalid quality. Use 'low', 'medium', 'high', or 'ultra'."),
])
def test_unknown_names_at_enable_are_refused_and_change_nothing(scene, call, message):
    with pytest.raises(ValueError) as caught:
        call(scene)
    assert str(caught.value) == message
    assert scene.is_oit_enabled() is False


@pytest.mark.parametrize("call, message", [
    (lambda s: s.set_dual_source_oit_mode("auto"),
     "Invalid mode. Use 'dual_source', 'wboit_fallback', 'automatic', or 'disabled'."),
    (lambda s: s.set_dual_source_oit_quality("bogus"), "Invalid quality. Use 'low', 'medium', 'high', or 'ultra'."),
])
def test_unknown_names_of_the_setters_are_refused(scene, call, message):
    scene.enable_oit("wboit")
    with pytest.raises(ValueError) as caught:
        call(scene)
    assert str(caught.value) == message
    assert scene.get_dual_source_oit_mode() == "wboit_fallback" and scene.get_dual_source_oit_quality() == "medium"


@pytest.mark.parametrize("call", [
    lambda s: s.set_dual_source_oit_mode("bogus"), lambda s: s.get_dual_source_oit_mode(),
    lambda s: s.set_dual_source_oit_quality("bogus"), lambda s: s.get_dual_source_oit_quality(),
    lambda s: s.get_dual_source_oit_stats(), lambda s: s.set_dual_source_oit_params(1.0, 1.0, 8.0, 1.0),
])
def test_the_setters_and_getters_need_the_family_first(scene, call):
    assert scene.disable_oit() is None
    with pytest.raises(RuntimeError) as caught:
        call(scene)
    assert str(caught.value) == NOT_ENABLED


def test_the_parameters_are_converted_first(scene):
    with pytest.raises(TypeError):
        scene.set_dual_source_oit_params("strong", 1.0, 8.0, 1.0)


def test_the_support_probe_leaves_nothing_behind(scene):
    before = scene.get_stats()["gpu_memory_mb"]
    assert scene.is_dual_source_supported() in (True, False)
    assert scene.get_stats()["gpu_memory_mb"] == before
    assert scene.is_oit_enabled() is False
