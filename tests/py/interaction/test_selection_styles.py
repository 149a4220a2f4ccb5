import inspect

import numpy as np
import pytest

from _quarvex import HighlightStyle, LassoState, SelectionStyle


def test_highlight_style_defaults_and_signature():
    style = HighlightStyle()
    assert repr(style) == "HighlightStyle(effect='color_tint', color=(1.0, 0.8, 0.0, 0.5))"
    assert style.color == pytest.approx((1.0, 0.8, 0.0, 0.5))
    assert (style.outline_width, style.glow_intensity, style.glow_radius, style.pulse_speed) == (2.0, 0.5, 8.0, 0.0)
    assert HighlightStyle.__text_signature__ == (
        '(color=..., effect="color_tint", outline_width=2.0, glow_intensity=0.5, glow_radius=8.0, pulse_speed=0.0)')


def test_highlight_style_factories():
    glow = HighlightStyle.glow((1, 0, 0, 1), 2, 4)
    assert (glow.effect, glow.outline_width, glow.glow_intensity, glow.glow_radius, glow.pulse_speed) == \
        ("glow", 2.0, 2.0, 4.0, 0.0)
    assert glow.color == (1.0, 0.0, 0.0, 1.0)
    outline = HighlightStyle.outline((0, 0, 1, 1), 3)
    assert (outline.effect, outline.outline_width, outline.glow_intensity, outline.glow_radius) == \
        ("outline", 3.0, 0.5, 8.0)
    assert HighlightStyle.glow.__doc__ == "Create glow style"
    assert str(inspect.signature(HighlightStyle.outline)) == "(color, width)"
    with pytest.raises(TypeError, match="radius"):
        HighlightStyle.glow((1, 0, 0, 1), 2, "4")
    with pytest.raises(TypeError, match="width"):
        HighlightStyle.outline((1, 0, 0, 1), None)


def test_highlight_style_stores_any_effect_and_unlimited_values():
    style = HighlightStyle(effect="sparkle", outline_width=-3, glow_radius=1e30)
    assert style.effect == "sparkle"
    assert style.outline_width == -3.0
    style.effect = "color_tint"
    style.color = (2, -1, 0.5, 7)
    assert style.color == (2.0, -1.0, 0.5, 7.0)
    assert repr(style) == "HighlightStyle(effect='color_tint', color=(2.0, -1.0, 0.5, 7.0))"


@pytest.mark.parametrize("name,value", [
    ("color", (1, 0, 0)),
    ("color", [1, 0, 0, 1]),
    ("color", (1, 0, 0, "x")),
    ("effect", 3),
    ("outline_width", "2"),
    ("glow_intensity", None),
    ("glow_radius", [1]),
    ("pulse_speed", "fast"),
])
def test_highlight_style_refusals_name_the_value(name, value):
    with pytest.raises(TypeError, match=name):
        HighlightStyle(**{name: value})
    style = HighlightStyle()
    before = repr(style)
    with pytest.raises(TypeError, match=name):
        setattr(style, name, value)
    assert repr(style) == before


def test_selection_style_booleans_are_strict():
    style = SelectionStyle()
    assert repr(style) == "SelectionStyle(color=(1.0, 0.8, 0.0, 0.5), outline=false, glow=false)"
    with pytest.raises(TypeError, match="outline"):
        SelectionStyle(outline=1)
    with pytest.raises(TypeError, match="glow"):
        style.glow = 0
    style.outline = np.bool_(True)
    style.glow = True
    assert repr(style) == "SelectionStyle(color=(1.0, 0.8, 0.0, 0.5), outline=true, glow=true)"
    assert SelectionStyle(outline_width=5, glow_intensity=0.25).outline_width == 5.0


def test_properties_cannot_be_deleted():
    for obj, name in [(HighlightStyle(), "effect"), (SelectionStyle(), "glow"), (HighlightStyle(), "color")]:
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(obj, name)


def test_lasso_states():
    assert LassoState().is_inactive()
    assert LassoState.drawing().is_drawing()
    assert LassoState.complete().is_complete()
    assert LassoState.inactive().state == "inactive"
    other = LassoState("Drawing")
    assert (other.is_inactive(), other.is_drawing(), other.is_complete()) == (False, False, False)
    assert repr(other) == "LassoState('Drawing')"
    assert LassoState.is_drawing.__doc__ == "Check if drawing"
    assert str(inspect.signature(LassoState)) == "(state='inactive')"
    with pytest.raises(AttributeError):
        other.state = "complete"
    with pytest.raises(TypeError, match="state"):
        LassoState(1)
