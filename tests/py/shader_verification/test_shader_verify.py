"""One proof target verified through `_shader_verify`: the contract alarms
(missing text, refused text, missing entry, path mismatch, expiry), the
parse alarm, the contract's semantic check, function selection, the
claims, the timing and the parsed flag of the verdict."""

import json
from pathlib import Path

import pytest

import _quarvex as q

ROOT = Path(__file__).resolve().parents[3]
FIXTURE = "fn unguarded_zero_div(denom: f32) -> f32 {\n    return 1.0 / denom;\n}\n"
FIXTURE_PATH = "tests/data/shader_proofs/unguarded_zero_div.wgsl"
FIXTURE_KEY = "shaders/contracts/unguarded_zero_div.toml"
HALF = "fn half_plus_one(x: f32) -> f32 { return x * 0.5 + 1.0; }\n"
CLAIMS_TAIL = ["no_nan", "no_inf", "no_oob_index", "declared_output_ranges"]


def contract(path="src/shaders/fixture.wgsl", entry="half_plus_one", inputs=("value:x:0:1",),
             outputs=("return:1:1.5",), expiry="2027-12-30", invariants=()):
    lines = ["[module]", f'path = "{path}"', 'owner = "verify"', f'expiry = "{expiry}"', "", "[[entry]]",
             f'name = "{entry}"', 'proof_status = "proven"', f"inputs = {json.dumps(list(inputs))}",
             f"outputs = {json.dumps(list(outputs))}"]
    if invariants:
        lines.append(f"invariants = {json.dumps(list(invariants))}")
    return "\n".join(lines) + "\n"


def verify(source=HALF, entry="half_plus_one", path="src/shaders/fixture.wgsl", key="fixture.toml",
           module="fixture", text=None, today="2026-12-30"):
    return q._shader_verify(module, path, entry, source, key, contract_text=text, today=today)


def kinds(verdict):
    return [(a["kind"], a["file"], a["line"]) for a in verdict["alarms"]]


def test_verdict_layout():
    v = verify(text=contract())
    assert list(v) == ["module", "path", "entry_point", "contract", "proof_status", "claims", "alarms", "timing_ms",
                       "parsed_by_qwgsl"]
    assert (v["module"], v["path"], v["entry_point"], v["contract"]) == (
        "fixture", "src/shaders/fixture.wgsl", "half_plus_one", "fixture.toml")
    assert v["claims"] == ["kind:fixture"] + CLAIMS_TAIL
    assert isinstance(v["timing_ms"], float) and v["timing_ms"] >= 0.0
    assert v["parsed_by_qwgsl"] is True


@pytest.mark.parametrize("source, parsed, expected", [
    (HALF, True, [("contract_io", "nope.toml", 1)]),
    ("fn broken(", False, [("contract_io", "nope.toml", 1), ("parse", "src/shaders/fixture.wgsl", 1)]),
])
def test_unknown_contract_key(source, parsed, expected):
    v = verify(source=source, key="nope.toml")
    assert kinds(v) == expected
    assert v["alarms"][0]["detail"] == "contract is not embedded in the verifier resource table"
    assert v["proof_status"] == "unproven"
    assert v["parsed_by_qwgsl"] is parsed
    if not parsed:
        assert v["alarms"][1]["detail"] == "qwgsl rejected the post-preprocess WGSL source"


def test_embedded_fixture_contract_is_found():
    v = q._shader_verify("unguarded_zero_div", FIXTURE_PATH, "unguarded_zero_div", FIXTURE, FIXTURE_KEY,
                         today="2026-12-30")
    assert len(FIXTURE) == 69
    assert not [a for a in v["alarms"] if a["file"] == FIXTURE_KEY]
    assert v["proof_status"] == "unproven"


def test_refused_contract_text():
    v = verify(text="[module]\n")
    assert [a["kind"] for a in v["alarms"]] == ["contract_invalid"]
    assert v["alarms"][0]["file"] == "fixture.toml"


@pytest.mark.parametrize("path, expected", [
    ("src/shaders/fixture.wgsl", [("contract_entry_missing", 'contract has no entry "x"')]),
    ("src/shaders/a.wgsl", [("contract_entry_missing", 'contract has no entry "x"'),
                            ("contract_path_mismatch", 'contract names "src/shaders/a.wgsl", target is '
                                                       '"src/shaders/fixture.wgsl"')]),
])
def test_missing_entry_is_not_interpreted(path, expected):
    v = verify(entry="x", text=contract(path=path))
    assert [(a["kind"], a["detail"]) for a in v["alarms"]] == expected
    assert all(a["file"] == "fixture.toml" and a["line"] == 1 for a in v["alarms"])
    assert v["proof_status"] == "unproven"


def test_path_mismatch_alone_goes_on_to_the_function():
    v = verify(text=contract(path="src/shaders/other.wgsl"))
    assert v["alarms"][0]["kind"] == "contract_path_mismatch"
    # The function still runs: the finding of its return follows the
    # contract's alarm, and a contract that holds raises nothing more.
    assert [a["kind"] for a in v["alarms"]] == ["contract_path_mismatch"]
    v = verify(text=contract(path="src/shaders/other.wgsl", outputs=("return:1:1.4",)))
    assert kinds(v) == [("contract_path_mismatch", "fixture.toml", 1),
                        ("output_range", "src/shaders/fixture.wgsl", 1)]


def test_unparsable_source_with_its_entry():
    v = verify(source="fn half_plus_one(x: f32) -> f32 { return x * ; }\n", text=contract())
    assert [a["kind"] for a in v["alarms"]] == ["parse", "ir_validation"]
    assert v["alarms"][0]["detail"] == "qwgsl rejected the post-preprocess WGSL source"
    assert v["alarms"][1]["detail"]  # the front end's own message
    assert v["parsed_by_qwgsl"] is False


def test_missing_function():
    v = verify(source="fn g(x: f32) -> f32 { return x; }\n", entry="f", text=contract(entry="f"))
    assert v["alarms"][-1] == {"file": "src/shaders/fixture.wgsl", "kind": "ir_validation",
                               "detail": 'Qwgsl module has no function "f"', "line": 1}


def test_semantic_mismatch():
    v = verify(text=contract(inputs=("value:y:0:1",)))
    semantic = [a for a in v["alarms"] if a["kind"] == "contract_semantic"]
    assert semantic == [{"file": "fixture.toml", "kind": "contract_semantic", "line": 1,
                         "detail": 'contract input mismatch; missing=["x"], extra=["y"], wrong_kind=[]'}]


@pytest.mark.parametrize("today, expired", [("2027-01-17", False), ("2027-01-18", True)])
def test_expired_contract(today, expired):
    v = verify(text=contract(expiry="2027-01-17"), today=today)
    found = [a for a in v["alarms"] if a["kind"] == "contract_expired"]
    assert found == ([{"file": "fixture.toml", "kind": "contract_expired", "detail": "expired on 2027-01-17",
                       "line": 1}] if expired else [])
    assert v["proof_status"] == "unproven" if expired else True


@pytest.mark.parametrize("row, path, kind", [
    (0, None, "lemma"),
    (117, None, "entry"),
    # The kind follows the module and the entry point, whatever the path.
    (124, "src/shaders/elsewhere.wgsl", "entry"),
])
def test_claims_name_the_table_kind(row, path, kind):
    t = q._shader_proof_targets()[row]
    v = q._shader_verify(t["module"], path or t["path"], t["entry_point"], "fn f() {}\n", t["contract"],
                         today="2026-12-30")
    assert v["claims"] == [f"kind:{kind}"] + CLAIMS_TAIL


def test_library_polygon_fill_passes_its_contract_checks():
    t = q._shader_proof_targets()[117]
    source = (ROOT / t["path"]).read_text()
    v = q._shader_verify(t["module"], t["path"], t["entry_point"], source, t["contract"], today="2026-12-30")
    assert not [a for a in v["alarms"] if a["file"] == t["contract"]]
    assert v["parsed_by_qwgsl"] is True


def test_today_must_be_a_date():
    with pytest.raises(ValueError, match="^today: "):
        verify(text=contract(), today="tomorrow")


def test_unguarded_division_is_unproven_at_its_line():
    v = q._shader_verify("unguarded_zero_div", FIXTURE_PATH, "unguarded_zero_div", FIXTURE, FIXTURE_KEY,
                         today="2026-12-30")
    assert v["proof_status"] == "unproven"
    assert (v["alarms"][0]["kind"], v["alarms"][0]["line"], v["alarms"][0]["file"]) == (
        "possible_nan_or_inf", 2, FIXTURE_PATH)


@pytest.mark.parametrize("outputs, expected", [
    (("return:1:1.5",), []),
    (("return:1:1.4",), [("output_range", "src/shaders/fixture.wgsl", 1)]),
])
def test_half_plus_one(outputs, expected):
    v = verify(text=contract(outputs=outputs))
    assert kinds(v) == expected
    assert v["proof_status"] == ("proven" if not expected else "unproven")
    if expected:
        assert v["alarms"][0]["detail"].startswith("return value Float(Interval { lo: 1.0, hi: 1.5")
        assert v["alarms"][0]["detail"].endswith(" is outside [1, 1.4]")


PAIR = """struct Pair {
    a: f32,
    b: f32,
}

fn pair(x: f32) -> Pair {
    return Pair(x, x);
}
"""


def test_two_components_out_of_range_at_one_line_give_one_alarm():
    v = verify(source=PAIR, entry="pair", text=contract(entry="pair", outputs=("a:0:0.5", "b:0:0.5")))
    assert kinds(v) == [("output_range", "src/shaders/fixture.wgsl", 7)]
    assert v["alarms"][0]["detail"].startswith("a value ")
    assert verify(source=PAIR, entry="pair", text=contract(entry="pair", outputs=("a:0:1", "b:0:1")))[
        "proof_status"] == "proven"


RATIO = "fn ratio(x: f32, y: f32) -> f32 {\n    return x / y;\n}\n"


# An alarm stays one per line and kind, but a new cause there still shows:
# a second call that brings a zero divisor into the helper's line already
# alarmed counts as a second cause, so deleting a guard changes the
# verdict. In a loop the quotient and the sum are two causes, however many
# passes the loop takes.
@pytest.mark.parametrize("body, causes", [
    ("return ratio(a, b) + ratio(a, max(b, 1.0));", {2: 1, 5: 1}),
    ("return ratio(a, b) + ratio(a, b);", {2: 2, 5: 1}),
    ("var s = 0.0;\n    for (var i = 0; i < 10; i++) { s = s + a / b; }\n    return s;", {6: 2}),
])
def test_a_new_cause_at_a_line_already_alarmed_still_shows(body, causes):
    source = RATIO + "fn f(a: f32, b: f32) -> f32 {\n    " + body + "\n}\n"
    v = verify(source=source, entry="f", text=contract(entry="f", inputs=("value:a:0:1", "value:b:-1:1"),
                                                       outputs=("return:-1000:1000",)))
    found = {a["line"]: a.get("causes", 1) for a in v["alarms"] if a["kind"] == "possible_nan_or_inf"}
    assert found == causes, v["alarms"]


GLOBAL_EXITS = """var<private> g: f32 = 0.25;

fn exits(x: f32) -> f32 {
    if (x > 0.5) {
        g = 4.0;
        return x * 0.5;
    }
    g = x * 8.0;
    return x * 0.25;
}

fn falls_through(x: f32) {
    if (x > 0.5) {
        g = 4.0;
        return;
    }
    g = x * 8.0;
}
"""


@pytest.mark.parametrize("entry, outputs, lines", [
    # The initialiser is the starting value; every exit keeps g in range.
    ("exits", ("return:0:1", "g:0:8"), []),
    # Each return is checked at its own line.
    ("exits", ("return:0:1", "g:0:3"), [6, 9]),
    # A bare return and the end of the body are both exits at line 1, which
    # carries one finding.
    ("falls_through", ("g:0:3",), [1]),
    ("falls_through", ("g:0:8",), []),
])
def test_global_output_is_checked_at_every_exit(entry, outputs, lines):
    v = verify(source=GLOBAL_EXITS, entry=entry, text=contract(entry=entry, outputs=outputs))
    # The contract check knows only the result's outputs and reports the
    # global's range; the run goes on and holds the global against it.
    assert kinds(v)[0] == ("contract_semantic", "fixture.toml", 1)
    found = [a for a in v["alarms"] if a["kind"] == "output_range"]
    assert [a["line"] for a in found] == lines
    assert all(a["detail"].startswith("g value ") and a["file"] == "src/shaders/fixture.wgsl" for a in found)


INIT_READ = "var<private> g: f32 = 0.25;\n\nfn read_g(x: f32) -> f32 {\n    return g + x;\n}\n"


@pytest.mark.parametrize("inputs, expected_status", [
    # No input for g: its constant initialiser seeds it, [0.25, 1.25].
    (("value:x:0:1",), "proven"),
    # An input for g stands before the initialiser.
    (("value:x:0:1", "value:g:5:6"), "unproven"),
])
def test_global_seeding(inputs, expected_status):
    v = verify(source=INIT_READ, entry="read_g",
               text=contract(entry="read_g", inputs=inputs, outputs=("return:0.25:1.25",)))
    assert v["proof_status"] == expected_status


LIBRARY_TEXT = (Path(__file__).resolve().parents[3] / "src/shaders/includes/determinism.wgsl").read_text()


def _library_call_verdict(call, box, output):
    source = LIBRARY_TEXT + "\nfn g(x: f32) -> f32 {\n    return " + call + ";\n}\n"
    contract = "\n".join(["[module]", 'path = "src/shaders/fixture.wgsl"', 'owner = "verify"', 'expiry = "2027-12-30"',
                          "", "[[entry]]", 'name = "g"', 'proof_status = "proven"',
                          f'inputs = ["value:x:{box[0]}:{box[1]}"]', f'outputs = ["return:{output[0]}:{output[1]}"]'])
    return q._shader_verify("fixture", "src/shaders/fixture.wgsl", "g", source, "fixture.toml",
                            contract_text=contract + "\n", today="2026-12-30")["proof_status"]


# A library summary holds on the argument box its contract gives (where it
# was checked on the GPU); beyond it the call is run from the helper's body,
# and det_sin(1e8) is 3083.97 on a GPU.
@pytest.mark.parametrize("call, box, output, status", [
    ("det_sin(x)", (0, 3), (-1.1, 1.1), "proven"),
    ("det_sin(x)", (0, 1e8), (-1.1, 1.1), "unproven"),
    ("det_atan(x)", (0, 3e38), (-2, 2), "unproven"),
])
def test_library_summaries_hold_only_on_their_argument_box(call, box, output, status):
    assert _library_call_verdict(call, box, output) == status


def test_library_summaries_wait_for_the_determinism_zero_to_be_zero():
    # det_seed may store 1 in det_zu, and every barrier ORs det_zu into its
    # bits: after it, det_barrier(1.0) is no longer known to be 1.0.
    plain = LIBRARY_TEXT + "\nfn g(x: f32, s: f32) -> f32 {\n    return det_barrier(x);\n}\n"
    seeded = LIBRARY_TEXT + "\nfn g(x: f32, s: f32) -> f32 {\n    let seed = det_seed(s);\n    return det_barrier(x);\n}\n"
    arguments = [(1.0, 1.0), (-1.0, 1.0)]
    (kept,) = q._shader_ir_run(plain, "g", arguments)["returns"]
    assert kept["value"].startswith("Float(Interval { lo: 1.0, hi: 1.0, may_nan: false")
    (after_seed,) = q._shader_ir_run(seeded, "g", arguments)["returns"]
    assert after_seed["value"] != kept["value"]
