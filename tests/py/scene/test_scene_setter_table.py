"""The Scene setters built from the setter table: each names a wrong argument
before it looks for its family, and its text signature, its annotated
signature and its docstring's Args agree on the parameters."""
import re

import pytest

import _quarvex as q

FLOAT = "typing.SupportsFloat"
VALID = {FLOAT: 0.5, "int": 0, "bool | numpy.bool_": True, "str": "x"}


def annotated_parameters(method):
    """[(name, annotation)] of a method's pybind11 signature, self left out."""
    (signature,) = q._binding_signatures_for_test(method)
    inside = signature[signature.index("(") + 1:signature.rindex(") ->")]
    pairs = [part.split(": ", 1) for part in re.split(r", (?=\w+: )", inside)]
    return [(name, kind) for name, kind in pairs[1:]], signature.rsplit("-> ", 1)[1]


def table_setters():
    """The methods whose parameters carry the table's kinds (pybind11 calls
    every other converted argument `object`), with their parameters."""
    found = {}
    for name in sorted(vars(q.Scene)):
        method = getattr(q.Scene, name)
        if name.startswith("_") or not callable(method):
            continue
        params, result = annotated_parameters(method)
        if result == "None" and params and all(kind in VALID for _, kind in params):
            found[name] = params
    return found


SETTERS = table_setters()
WITH_A_NUMBER = sorted(name for name, params in SETTERS.items() if any(kind == FLOAT for _, kind in params))


def test_the_table_covers_the_families_setters():
    # The families' setters of numbers, texts, identifiers and switches.
    assert len(SETTERS) >= 60, sorted(SETTERS)
    for name in ("set_ground_plane_height", "set_water_tint", "set_light_color", "set_dof_coc_bias",
                 "set_soft_light_intensity", "set_cloud_wind", "set_shoreline_foam_params"):
        assert name in SETTERS, name


@pytest.mark.parametrize("name", WITH_A_NUMBER)
def test_a_wrong_number_is_named_before_the_family_is_looked_up(name):
    scene = q.Scene(8, 8, 2)  # no family is enabled
    params = SETTERS[name]
    wrong = next(i for i, (_, kind) in enumerate(params) if kind == FLOAT)
    args = [VALID[kind] for _, kind in params]
    args[wrong] = "not a number"
    with pytest.raises(TypeError, match=rf"^argument '{params[wrong][0]}' must be float, not str$"):
        getattr(scene, name)(*args)


@pytest.mark.parametrize("name", sorted(SETTERS))
def test_the_text_signature_and_the_args_name_the_parameters(name):
    method = getattr(q.Scene, name)
    names = [param for param, _ in SETTERS[name]]
    assert method.__text_signature__ == "($self" + "".join(", " + n for n in names) + ")"
    doc = method.__doc__
    assert doc.rstrip().split("\n\nReturns:\n")[1].startswith("    None.")
    args = re.search(r"\n\nArgs:\n(.*?)\n\nReturns:", doc, re.S).group(1)
    listed = [n.strip() for line in args.splitlines() if not line.startswith("     ")
              for n in line.split(":", 1)[0].split(",")]
    assert listed == names
