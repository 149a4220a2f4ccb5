"""No two libraries depend on each other. A library is a folder of src/ with a
CMakeLists.txt of its own; the headers and sources in its subfolders without
one belong to it. One library depends on another when its CMakeLists.txt
links one of the other's targets, or when one of its files includes one of
the other's. Static libraries in a cycle link only in the right order by
luck, and a cycle of includes makes two libraries one in all but name, so the
graph of both together has no cycle."""

import re
from collections import deque
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
CMAKE_COMMENT = re.compile(r"#[^\n]*")
ADD_LIBRARY = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")
LINK_LIBRARIES = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)")
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".inc")


def library_folders(src):
    return {lists.parent for lists in src.rglob("CMakeLists.txt") if lists.parent != src}


def library_of(path, libraries):
    """The library a file belongs to: the nearest folder above it with a
    CMakeLists.txt of its own."""
    return next((folder for folder in path.parents if folder in libraries), None)


def cmake_text(library):
    return CMAKE_COMMENT.sub("", (library / "CMakeLists.txt").read_text(encoding="utf-8"))


def link_dependencies(src, libraries):
    """(library, library it links) -> why, from target_link_libraries."""
    owner = {target: library for library in libraries for target in ADD_LIBRARY.findall(cmake_text(library))}
    edges = {}
    for library in sorted(libraries):
        for arguments in LINK_LIBRARIES.findall(cmake_text(library)):
            words = arguments.split()
            for word in words[1:]:
                other = owner.get(word)
                if other is not None and other != library:
                    edges.setdefault((library, other), f"{words[0]} links {word}")
    return edges


def include_dependencies(src, libraries):
    """(library, library it includes) -> why, from the files' own includes."""
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        library = library_of(path, libraries)
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = src / included
            if not target.is_file():
                continue
            other = library_of(target, libraries)
            if library is not None and other is not None and other != library:
                why = f"{path.relative_to(src).as_posix()} includes {included}"
                edges.setdefault((library, other), why)
    return edges


def library_graph(src=SRC):
    """Every dependency between libraries, links first, each with one reason."""
    libraries = library_folders(src)
    edges = include_dependencies(src, libraries)
    edges.update(link_dependencies(src, libraries))
    return {(a.relative_to(src).as_posix(), b.relative_to(src).as_posix()): why for (a, b), why in edges.items()}


def strongly_connected(nodes, successors):
    """The graph's strongly connected components (Tarjan's, without
    recursion, so a deep graph needs no deep stack)."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    for root in sorted(nodes):
        if root in index:
            continue
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        work = [(root, iter(successors.get(root, ())))]
        while work:
            node, pending = work[-1]
            for nxt in pending:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(successors.get(nxt, ()))))
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            else:
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[node])
                if low[node] == index[node]:
                    component = set()
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.add(member)
                        if member == node:
                            break
                    components.append(component)
    return components


def library_cycles(graph):
    """One cycle per group of libraries that depend on each other: the
    shortest way round from the group's first library, each step with its
    reason."""
    successors = {}
    for a, b in graph:
        successors.setdefault(a, []).append(b)
    for targets in successors.values():
        targets.sort()
    nodes = {node for edge in graph for node in edge}
    cycles = []
    for component in strongly_connected(nodes, successors):
        if len(component) < 2:
            continue
        start = min(component)
        came_from, queue = {}, deque([start])
        while queue and start not in came_from:
            node = queue.popleft()
            for nxt in successors.get(node, ()):
                if nxt in component and nxt not in came_from:
                    came_from[nxt] = node
                    queue.append(nxt)
        path = [start]
        while path[-1] != start or len(path) == 1:
            path.append(came_from[path[-1]])
        path.reverse()
        reasons = "; ".join(graph[(a, b)] for a, b in zip(path, path[1:]))
        cycles.append(f"{' -> '.join(path)}: {reasons}")
    return sorted(cycles)


def test_no_two_libraries_depend_on_each_other():
    assert library_cycles(library_graph()) == []


def test_the_graph_holds_both_links_and_includes():
    graph = library_graph()
    assert graph[("terrain/renderer", "terrain/globe_scene")].endswith("links quarvex_globe_scene")
    assert ("viewer/core", "terrain/renderer") in graph
    # The terrain renderer's subfolders (state/, ridev_capture/, ...) are
    # the renderer itself.
    assert not any("terrain/renderer/" in a for a, _ in graph)


def test_a_planted_include_back_into_the_renderer_closes_a_cycle():
    graph = library_graph()
    graph[("terrain/globe_scene", "terrain/renderer")] = "planted"
    # The measurement capture's library below the renderer reads the globe
    # scene too, so the cycle the plant closes runs through it.
    assert library_cycles(graph) == [
        "terrain/globe_capture -> terrain/globe_scene -> terrain/renderer -> terrain/globe_capture: "
        "quarvex_terrain_globe_capture links quarvex_globe_scene; planted; "
        "quarvex_terrain_renderer links quarvex_terrain_globe_capture"]


LIBRARY_A = "add_library(quarvex_a STATIC a.cpp)\n"
LIBRARY_B = "add_library(quarvex_b STATIC b.cpp)\n"
LIBRARY_C = "add_library(quarvex_c STATIC c.cpp)\n"


@pytest.mark.parametrize("files, cycles", [
    # Links one way, includes the same way: no cycle.
    ({"d/a/CMakeLists.txt": LIBRARY_A + "target_link_libraries(quarvex_a PUBLIC quarvex_b pybind11::module)\n",
      "d/a/a.cpp": '#include "d/b/b.hpp"\n',
      "d/b/CMakeLists.txt": LIBRARY_B, "d/b/b.hpp": "#pragma once\n"}, []),
    # Two libraries linking each other.
    ({"d/a/CMakeLists.txt": LIBRARY_A + "target_link_libraries(quarvex_a PRIVATE quarvex_b)\n",
      "d/b/CMakeLists.txt": LIBRARY_B + "target_link_libraries(quarvex_b PUBLIC quarvex_a)\n"},
     ["d/a -> d/b -> d/a: quarvex_a links quarvex_b; quarvex_b links quarvex_a"]),
    # A link one way and an include of a subfolder's header the other.
    ({"d/a/CMakeLists.txt": LIBRARY_A + "target_link_libraries(quarvex_a PUBLIC quarvex_b)\n",
      "d/a/state/records.hpp": "#pragma once\n",
      "d/b/CMakeLists.txt": LIBRARY_B, "d/b/b.hpp": '#pragma once\n#include "d/a/state/records.hpp"\n'},
     ["d/a -> d/b -> d/a: quarvex_a links quarvex_b; d/b/b.hpp includes d/a/state/records.hpp"]),
    # Includes alone: a CPU half including its own gpu/ half.
    ({"d/a/CMakeLists.txt": LIBRARY_A, "d/a/a.hpp": '#pragma once\n#include "d/a/gpu/kernels.hpp"\n',
      "d/a/gpu/CMakeLists.txt": "add_library(quarvex_a_gpu STATIC k.cpp)\n",
      "d/a/gpu/kernels.hpp": '#pragma once\n#include "d/a/a.hpp"\n'},
     ["d/a -> d/a/gpu -> d/a: d/a/a.hpp includes d/a/gpu/kernels.hpp; d/a/gpu/kernels.hpp includes d/a/a.hpp"]),
    # Three libraries round, named from the first; a commented-out link is none.
    ({"d/a/CMakeLists.txt": LIBRARY_A + "target_link_libraries(quarvex_a PUBLIC quarvex_b)\n",
      "d/b/CMakeLists.txt": LIBRARY_B + "target_link_libraries(quarvex_b PUBLIC\n  quarvex_c)\n",
      "d/c/CMakeLists.txt": LIBRARY_C + "# target_link_libraries(quarvex_c PUBLIC quarvex_b)\n",
      "d/c/c.inc": '#include "d/a/a.hpp"\n', "d/a/a.hpp": "#pragma once\n"},
     ["d/a -> d/b -> d/c -> d/a: quarvex_a links quarvex_b; quarvex_b links quarvex_c; d/c/c.inc includes d/a/a.hpp"]),
    # An include of a file that is not there is no dependency.
    ({"d/a/CMakeLists.txt": LIBRARY_A + "target_link_libraries(quarvex_a PUBLIC quarvex_b)\n",
      "d/b/CMakeLists.txt": LIBRARY_B, "d/b/b.cpp": '#include "d/a/gone.hpp"\n'}, []),
])
def test_a_planted_cycle_is_named(tmp_path, files, cycles):
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert library_cycles(library_graph(tmp_path)) == cycles
