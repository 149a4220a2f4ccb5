"""The shader proof report: its layout and key order, the main run against
the target table, the fixture and the two guard ablations, the ledger of
unproven shaders with its coverage and expiry, the ledger text's rules
(through `_shader_report_for_test` with a ledger text of the test's own),
and `shader_report` from Python."""

import re
from pathlib import Path

import pytest

import _quarvex as q

ROOT = Path(__file__).resolve().parents[3]
LEDGER_PATH = "tests/shader_proofs_ledger.toml"
LEDGER = (ROOT / LEDGER_PATH).read_text()
# The day the shipped rows are last valid on, and the day after.
LAST_DAY, DAY_AFTER = "2027-01-17", "2027-01-18"
TOP_KEYS = ["ablations", "containment", "ledger", "module_count", "proven_count", "registered_modules",
            "runtime_assert", "status", "suppressions", "unsafe_fixture", "verdicts"]


def report_for(ledger_text=None, today=LAST_DAY, mode=None):
    return q._shader_report_for_test(mode=mode, today=today, ledger_text=ledger_text)


# The report is made once for the module: its tests run in one worker
# (`--dist loadgroup`) rather than each worker making it again.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def report():
    return report_for()


def rows(text):
    """The ledger text's [[unproven]] tables, each as its lines."""
    head, *tables = text.split("[[unproven]]\n")
    return head, tables


def ledger_paths(text):
    return re.findall(r'^path = "([^"]+)"$', text, flags=re.M)


def without_timing(value):
    if isinstance(value, dict):
        return {k: without_timing(v) for k, v in value.items() if k != "timing_ms"}
    if isinstance(value, list):
        return [without_timing(v) for v in value]
    return value


def unordered_objects(value, where="report"):
    """Where an object's keys are not in ascending byte order."""
    found = []
    if isinstance(value, dict):
        keys = list(value)
        if keys != sorted(keys, key=lambda k: k.encode()):
            found.append((where, keys))
        for k, v in value.items():
            found += unordered_objects(v, f"{where}.{k}")
    elif isinstance(value, list):
        for i, v in enumerate(value):
            found += unordered_objects(v, f"{where}[{i}]")
    return found


def test_layout_and_key_order_of_every_object(report):
    assert list(report) == TOP_KEYS
    assert unordered_objects(report) == []
    assert report["suppressions"] == []
    assert report["module_count"] == 12
    assert list(report["ablations"]) == ["height_range_div", "pt_shade_delete_guard"]
    assert list(report["ledger"]) == ["covered", "expired", "missing", "path"]
    assert report["ledger"]["path"] == LEDGER_PATH
    assert set(report["containment"]) == {"device", "evaluated_samples", "failures", "ops", "samples_per_op",
                                          "soundness", "status"}
    assert list(report["containment"]["device"]) == ["evaluated_samples", "failures", "ops", "samples_per_box",
                                                     "status"]


# The float built-ins the GPU accuracy test runs, with the arithmetic
# operators: every one the evaluator has a transfer rule for.
DEVICE_OPS = {"add", "sub", "mul", "div", "negate", "exp", "exp2", "log", "log2", "asin", "acos", "atan", "atan2",
              "sin", "cos", "tan", "pow", "degrees", "radians", "mix", "smoothstep", "sqrt", "inverseSqrt", "fract",
              "floor", "ceil", "round", "trunc", "abs", "sign", "saturate", "min", "max", "clamp", "fma", "step",
              "length", "normalize", "distance", "dot", "cross", "reflect"}


def test_the_containment_sampling_runs_every_ruled_operator_on_the_device_without_an_escape(report):
    containment = report["containment"]
    device = containment["device"]
    assert set(device["ops"]) == DEVICE_OPS and len(device["ops"]) == len(DEVICE_OPS)
    assert set(containment["ops"]) < DEVICE_OPS            # the CPU half samples only a few of them
    assert device["failures"] == [] and device["status"] == "passed"
    assert containment["status"] == "passed"
    # Every op over one to four boxes of 256 points each, all of them run.
    assert device["samples_per_box"] == 256
    assert len(DEVICE_OPS) * 256 <= device["evaluated_samples"] <= 4 * len(DEVICE_OPS) * 256
    assert device["evaluated_samples"] % 256 == 0


def test_verdicts_follow_the_target_table_and_count_only_exact_proofs(report):
    table = q._shader_proof_targets()
    verdicts = report["verdicts"]
    assert len(verdicts) == len(table) == 127
    assert [(v["module"], v["path"], v["entry_point"], v["contract"]) for v in verdicts] == \
        [(t["module"], t["path"], t["entry_point"], t["contract"]) for t in table]
    statuses = [v["proof_status"] for v in verdicts]
    assert report["proven_count"] == statuses.count("proven")
    assert 0 < report["proven_count"] < 127
    # Some verdicts are unproven today, so the report is too.
    assert report["status"] == "unproven"
    for v in verdicts:
        assert "baseline_proof_status" not in v
        assert v["parsed_by_qwgsl"] is True and isinstance(v["timing_ms"], float)
        assert all(type(a["line"]) is int and a["line"] >= 1 for a in v["alarms"])


def test_targets_and_ledger_cover_every_registered_shader_once(report):
    registered = report["registered_modules"]
    assert registered == sorted(registered, key=str.encode)
    assert len(set(registered)) == len(registered)
    ledger = set(ledger_paths(LEDGER))
    targets = {t["path"] for t in q._shader_proof_targets()}
    assert ledger.isdisjoint(targets), sorted(ledger & targets)
    # A shader added to the library without a ledger row or a proof target
    # shows here by path.
    assert sorted(set(registered) - ledger - targets) == []
    assert set(registered) == ledger | targets
    assert report["ledger"]["covered"] == len(ledger)
    assert len(registered) == len(ledger) + len(targets)
    assert report["ledger"]["missing"] == [] and report["ledger"]["expired"] == []


def test_every_shipped_reason_names_its_module(report):
    reasons = re.findall(r'^reason = "([^"]+)"$', LEDGER, flags=re.M)
    assert len(reasons) == len(ledger_paths(LEDGER)) == len(set(reasons))
    for path, reason in zip(ledger_paths(LEDGER), reasons):
        assert reason.startswith(path.removeprefix("src/shaders/") + ": "), (path, reason)


def test_the_fixture_is_refused_at_its_division(report):
    fixture = report["unsafe_fixture"]
    assert (fixture["module"], fixture["entry_point"], fixture["path"]) == \
        ("unguarded_zero_div", "unguarded_zero_div", "tests/data/shader_proofs/unguarded_zero_div.wgsl")
    assert fixture["proof_status"] == "unproven"
    assert (fixture["alarms"][0]["kind"], fixture["alarms"][0]["line"]) == ("possible_nan_or_inf", 2)
    assert "baseline_proof_status" not in fixture


def test_the_ablations_turn_a_proof_into_alarms(report):
    height = report["ablations"]["height_range_div"]
    shade = report["ablations"]["pt_shade_delete_guard"]
    assert (height["module"], height["entry_point"], height["path"], height["contract"]) == \
        ("terrain_pbr_pom", "prove_height_range_guard", "src/shaders/terrain/terrain_pbr_pom.wgsl",
         "shaders/contracts/terrain_height_range_guard.toml")
    assert (shade["module"], shade["entry_point"], shade["contract"]) == \
        ("pt_shade", "prove_ggx_guard", "shaders/contracts/pt_shade_guard.toml")
    for verdict in (height, shade):
        # The guard is what the proof rests on: with it the copy proves, and a
        # verifier that is sound refuses it once the guard is gone.
        assert verdict["baseline_proof_status"] == "proven"
        assert verdict["proof_status"] == "unproven"
        assert "possible_nan_or_inf" in {a["kind"] for a in verdict["alarms"]}


@pytest.mark.parametrize("mode", ["pt_shade_delete_guard", "something else", None])
def test_only_the_height_range_mode_may_change_the_main_run(report, mode):
    other = report_for(mode=mode)
    assert without_timing(other["verdicts"]) == without_timing(report["verdicts"])


def test_the_height_range_mode_mutates_the_terrain_entry_alone(report):
    mutated = report_for(mode="height_range_div")
    before, after = without_timing(report["verdicts"]), without_timing(mutated["verdicts"])
    # Rows 126 and 127 share the terrain path but not its module.
    assert [v["module"] for v in after[124:]] == ["terrain_pbr_pom", "voduza_terrain_segment",
                                                  "voduza_terrain_apply"]
    assert after[:124] == before[:124] and after[125:] == before[125:]
    assert after[124]["proof_status"] == "unproven" and mutated["status"] == "unproven"


def test_the_height_range_ablation_runs_on_its_proof_copy_whatever_the_mode(report):
    mutated = report_for(mode="height_range_div")
    assert without_timing(mutated["ablations"]) == without_timing(report["ablations"])
    # The main run's terrain row is not the ablation's baseline: it proves
    # nothing, with or without the guard.
    assert report["verdicts"][124]["proof_status"] == "unproven"


def test_expired_rows_are_listed_and_the_report_still_comes(report):
    late = report_for(today=DAY_AFTER)
    shipped = ledger_paths(LEDGER)
    dated = sorted((p for p, e in zip(shipped, re.findall(r'^expiry = "([^"]+)"$', LEDGER, flags=re.M))
                    if e == LAST_DAY), key=str.encode)
    assert dated
    assert late["ledger"]["expired"] == dated
    assert late["ledger"]["covered"] == len(shipped) and late["ledger"]["missing"] == []
    assert late["status"] == "unproven"
    assert report["ledger"]["expired"] == []


def test_a_removed_row_is_missing_and_the_report_unproven(report):
    head, tables = rows(LEDGER)
    removed = ledger_paths(tables[5])[0]
    text = head + "".join("[[unproven]]\n" + t for i, t in enumerate(tables) if i != 5)
    short = report_for(text)
    assert short["ledger"]["missing"] == [removed]
    assert short["ledger"]["covered"] == report["ledger"]["covered"] - 1
    assert short["status"] == "unproven"


def test_a_comment_after_a_value_is_accepted(report):
    text = LEDGER.replace('owner = "render-quality"\n', 'owner = "render-quality" # reviewed weekly\n', 1)
    assert text != LEDGER
    assert report_for(text)["ledger"] == report["ledger"]


def table(path, reason=None, extra=""):
    module = path.removeprefix("src/shaders/")
    reason = reason or f"{module}: a loop bound that is not yet modeled"
    return (f'[[unproven]]\npath = "{path}"\nreason = "{reason}"\nowner = "render-quality"\n'
            f'expiry = "{LAST_DAY}"\n{extra}\n')


FIRST_TARGET = "src/shaders/vector/line_aa.wgsl"


@pytest.mark.parametrize("text, message, after_shipped_rows", [
    ('path = "src/shaders/x.wgsl"\n[[unproven]]\n', "line 1: ledger value before [[unproven]]", False),
    ("# comment\n\n[unproven]\n", "line 3: unknown ledger table [unproven]", False),
    ('[[unproven]]\n  path = \n', "line 2: empty key or value", False),
    ('[[unproven]]\npath = "src/shaders/a#b.wgsl"\n', "line 2: expected a quoted string", False),
    (table("src/shaders/sky.wgsl", extra='reason = "sky.wgsl: a loop bound that is not yet modeled"'),
     "line 6: duplicate key reason", False),
    (table(FIRST_TARGET), f'ledger overlaps proven modules: ["{FIRST_TARGET}"]', True),
    (table("src/shaders/x.wgsl"), 'ledger contains unregistered modules: ["src/shaders/x.wgsl"]', True),
], ids=["value first", "single brackets", "empty value", "hash in quotes", "second reason", "target source",
        "unregistered"])
def test_ledger_text_errors_end_the_call(text, message, after_shipped_rows):
    with pytest.raises(RuntimeError) as raised:
        report_for(LEDGER + "\n" + text if after_shipped_rows else text)
    assert str(raised.value) == message


def test_shader_report_from_python_keeps_the_report_order():
    plain = q.shader_report()
    assert list(plain) == TOP_KEYS
    assert without_timing(q.shader_report(None)) == without_timing(plain)
    assert unordered_objects(plain) == []


@pytest.mark.parametrize("call", [lambda: q.shader_report(1), lambda: q.shader_report(mode=b"x"),
                                  lambda: q._shader_report_for_test(mode=2.0)])
def test_a_mode_that_is_not_text_is_a_type_error(call):
    with pytest.raises(TypeError, match="mode"):
        call()


def test_a_malformed_day_is_a_value_error():
    with pytest.raises(ValueError, match="today"):
        q._shader_report_for_test(today="2027-13-01")
