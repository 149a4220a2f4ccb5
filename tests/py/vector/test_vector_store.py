"""The vector store from Python: ids over kinds and clears, the counts, the
array checks (shape, contiguity, finite values, Fortran order read through
the strides), the definitions' refusals and the argument conversions."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _quarvex

UPLOAD = "[Upload] Upload error: "


def test_ids_and_counts_in_a_fresh_process():
    script = textwrap.dedent("""
        import numpy as np
        import _quarvex as q
        out = [q.get_vector_counts_py()]
        out.append(q.add_points_py(np.array([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0]])))
        out.append(q.add_lines_py(np.array([[0.0, 0.0], [1.0, 0.0]])))
        out.append(q.get_vector_counts_py())
        q.clear_vectors_py()
        out.append(q.add_graph_py(np.array([[0.0, 0.0], [1.0, 0.0]]), np.array([[0, 1]], dtype=np.uint32)))
        out.append(q.get_vector_counts_py())
        out.append(q.add_polygons_py(np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]])))
        print(repr(out))
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    counts0, points, line, counts1, graph, counts2, polygon = eval(result.stdout)
    assert counts0 == (0, 0, 0, 0)
    assert points == [1, 2, 3]
    assert line == [4]
    assert counts1 == (0, 1, 3, 0)
    assert graph == 5 and type(graph) is int
    assert counts2 == (0, 0, 0, 1)
    assert polygon == [6]


def test_ids_keep_growing_across_kinds_and_clears():
    first = _quarvex.add_points_py(np.zeros((2, 2)))
    _quarvex.clear_vectors_py()
    second = _quarvex.add_polygons_py(np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]))
    third = _quarvex.add_lines_py(np.array([[0.0, 0.0], [1.0, 0.0]]))
    assert first[1] == first[0] + 1
    assert second[0] > first[1] and third[0] == second[0] + 1
    assert _quarvex.get_vector_counts_py() == (1, 1, 0, 0)


def test_a_refused_definition_takes_no_id_and_stores_nothing():
    before = _quarvex.get_vector_counts_py()
    start = _quarvex.add_points_py(np.zeros((1, 2)))[0]
    with pytest.raises(RuntimeError) as error:
        _quarvex.add_points_py(np.zeros((1, 2)), point_size=0.0)
    assert str(error.value) == UPLOAD + "Point size must be positive and finite, got 0"
    assert _quarvex.add_points_py(np.zeros((1, 2)), point_size=None) == [start + 1]
    after = _quarvex.get_vector_counts_py()
    assert after[2] == before[2] + 2


def test_zero_rows_give_no_ids_and_check_no_point_size():
    assert _quarvex.add_points_py(np.zeros((0, 2)), point_size=-1.0) == []


@pytest.mark.parametrize("call, message", [
    (lambda: _quarvex.add_points_py(np.array([[1e39, 0.0]])), "Position 0 has non-finite coordinates: (inf, 0)"),
    (lambda: _quarvex.add_points_py(np.array([[0.0, 0.0], [np.nan, -1.0]])),
     "Position 1 has non-finite coordinates: (NaN, -1)"),
    (lambda: _quarvex.add_points_py(np.zeros((3, 3))), "Positions must have shape (N, 2); got shape (3, 3)"),
    (lambda: _quarvex.add_points_py(np.zeros((6, 2))[::2]),
     "Positions array must be C-contiguous (row-major); use np.ascontiguousarray()"),
    (lambda: _quarvex.add_lines_py(np.zeros((2, 1))), "Path must have shape (N, 2); got shape (2, 1)"),
    (lambda: _quarvex.add_lines_py(np.array([[0.0, 0.0], [0.0, np.inf]])),
     "Path vertex 1 has non-finite coordinates: (0, inf)"),
    (lambda: _quarvex.add_graph_py(np.zeros((4, 2))[::2], np.zeros((0, 2), dtype=np.uint32)),
     "Nodes array must be C-contiguous (row-major); use np.ascontiguousarray()"),
    (lambda: _quarvex.add_graph_py(np.array([[0.0, np.nan]]), np.zeros((0, 2), dtype=np.uint32)),
     "Node 0 has non-finite coordinates: (0, NaN)"),
    (lambda: _quarvex.add_graph_py(np.zeros((2, 2)), np.zeros((1, 3), dtype=np.uint32)),
     "Edges must have shape (M, 2); got shape (1, 3)"),
    (lambda: _quarvex.add_graph_py(np.zeros((2, 2)), np.zeros((4, 2), dtype=np.uint32)[::2]),
     "Edges array must be C-contiguous (row-major); use np.ascontiguousarray()"),
])
def test_array_faults_before_the_store_are_bare_runtime_errors(call, message):
    before = _quarvex.get_vector_counts_py()
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message
    assert _quarvex.get_vector_counts_py() == before


SQUARE = np.array([[0.0, 0.0], [4.0, 0.0], [4.0, 4.0], [0.0, 4.0]])


@pytest.mark.parametrize("call, message", [
    (lambda: _quarvex.add_lines_py(np.zeros((1, 2))), "Polyline must have at least 2 vertices"),
    (lambda: _quarvex.add_polygons_py(np.zeros((2, 2))), "Polygon exterior must have at least 3 vertices"),
    (lambda: _quarvex.add_polygons_py(SQUARE, holes=[np.zeros((2, 2))]), "Polygon hole 0 must have at least 3 vertices"),
    (lambda: _quarvex.add_polygons_py(SQUARE, holes=[SQUARE, np.zeros((4, 3))]),
     "Polygon exterior must have shape (N, 2); got shape (4, 3)"),
    (lambda: _quarvex.add_polygons_py(np.zeros((0, 2))),
     "Polygon exterior must have at least 3 vertices"),
    (lambda: _quarvex.add_polygons_py(np.zeros((8, 2))[::2]),
     "Polygon exterior array must be C-contiguous (row-major); use np.ascontiguousarray()"),
    (lambda: _quarvex.add_polygons_py(SQUARE, holes=[np.array([[0.0, 0.0], [1e300, 1.0], [1.0, 1.0]])]),
     "Polygon vertex 1 has non-finite coordinates: (inf, 1)"),
    (lambda: _quarvex.add_graph_py(np.zeros((0, 2)), np.array([[7, 9]], dtype=np.uint32)),
     "Graph must have at least one node"),
    (lambda: _quarvex.add_graph_py(np.zeros((3, 2)), np.array([[0, 3]], dtype=np.uint32)),
     "Edge 0 to_node 3 exceeds node count 3"),
    (lambda: _quarvex.add_graph_py(np.zeros((3, 2)), np.array([[0, 1], [5, 9]], dtype=np.uint32)),
     "Edge 1 from_node 5 exceeds node count 3"),
])
def test_upload_faults_carry_the_upload_label(call, message):
    before = _quarvex.get_vector_counts_py()
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == UPLOAD + message
    assert _quarvex.get_vector_counts_py() == before


def test_accepted_edge_cases():
    # Two equal vertices are a polyline; self-loops and odd styles are stored.
    assert len(_quarvex.add_lines_py(np.array([[1.0, 1.0], [1.0, 1.0]]), stroke_width=-3.0)) == 1
    graph = _quarvex.add_graph_py(np.zeros((2, 2)), np.array([[1, 1], [1, 1]], dtype=np.uint32),
                                  node_size=float("nan"), edge_width=-1.0)
    assert type(graph) is int


def test_fortran_order_is_read_through_the_strides():
    rows = np.array([[0.0, 10.0], [1.0, 11.0], [2.0, 12.0], [3.0, 13.0], [4.0, 14.0], [5.0, 15.0]])
    fortran = np.asfortranarray(rows[::2])
    assert fortran.flags.f_contiguous and not fortran.flags.c_contiguous
    assert len(_quarvex.add_points_py(fortran)) == 3
    # The rows are read as (x, y): the last row's huge y is found in its place.
    bad = np.asfortranarray(np.array([[0.0, 1.0], [2.0, 3.0], [4.0, 1e40]]))
    with pytest.raises(RuntimeError, match=r"^Position 2 has non-finite coordinates: \(4, inf\)$"):
        _quarvex.add_points_py(bad)
    with pytest.raises(RuntimeError, match=r"^\[Upload\] Upload error: Polygon vertex 2 has non-finite coordinates: \(4, inf\)$"):
        _quarvex.add_polygons_py(bad)


@pytest.mark.parametrize("call, kind, text", [
    (lambda: _quarvex.add_graph_py(np.zeros((2, 2)), np.array([[0, 1]], dtype=np.int64)), TypeError, "'edges'"),
    (lambda: _quarvex.add_points_py([[0.0, 0.0]]), TypeError, "'positions'"),
    (lambda: _quarvex.add_points_py(np.zeros((2, 2), dtype=np.float32)), TypeError, "'positions'"),
    (lambda: _quarvex.add_points_py(np.zeros(4)), TypeError, "'positions'"),
    (lambda: _quarvex.add_points_py(np.zeros((1, 2)), fill_color=(1, 0, 0)), ValueError,
     "expected a sequence of length 4 (got 3)"),
    (lambda: _quarvex.add_points_py(np.zeros((1, 2)), fill_color="red!"), TypeError, "'fill_color'"),
    (lambda: _quarvex.add_points_py(np.zeros((1, 2)), point_size="big"), TypeError, "'point_size'"),
    (lambda: _quarvex.add_polygons_py(SQUARE, holes="abc"), TypeError, "'holes'"),
    (lambda: _quarvex.add_polygons_py(SQUARE, holes=[[[0.0, 0.0]]]), TypeError, "'holes'"),
])
def test_argument_conversion_errors(call, kind, text):
    before = _quarvex.get_vector_counts_py()
    with pytest.raises(kind) as error:
        call()
    assert text in str(error.value)
    assert _quarvex.get_vector_counts_py() == before


def test_registration_order_and_signatures():
    names = ["add_polygons_py", "add_lines_py", "add_points_py", "add_graph_py", "clear_vectors_py",
             "get_vector_counts_py"]
    assert [n for n in vars(_quarvex) if n in names] == names
    assert _quarvex.add_points_py.__text_signature__ == "(positions, fill_color=None, point_size=4.0)"
    assert _quarvex.add_graph_py.__text_signature__ == (
        "(nodes, edges, node_fill_color=None, node_size=4.0, edge_stroke_color=None, edge_width=1.0)")
