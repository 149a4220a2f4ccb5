"""What a closed prism of one outline must be, computed from the geometry
alone: the shoelace area of the outline, the enclosed volume, and the facing
of every triangle."""

import numpy as np


def shoelace_area(ring):
    """Signed area of a ring of (x, y) points (counter-clockwise positive)."""
    x, y = np.asarray(ring, np.float64).T
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


def triangles(mesh):
    return mesh["positions"].astype(np.float64)[mesh["indices"].reshape(-1, 3)]


def face_normals(mesh):
    t = triangles(mesh)
    return np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])


def enclosed_volume(mesh):
    """The divergence theorem: equals the volume only for a closed mesh whose
    triangles all face outwards."""
    t = triangles(mesh)
    return float(np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6.0)


def assert_triangles_face_their_normals(mesh):
    """Each non-degenerate triangle's winding agrees with its vertices'
    stored normals."""
    faces = face_normals(mesh)
    stored = mesh["normals"][mesh["indices"].reshape(-1, 3)].sum(axis=1)
    area = np.linalg.norm(faces, axis=1)
    keep = area > 1e-9
    assert keep.any()
    assert np.all(np.einsum("ij,ij->i", faces[keep], stored[keep]) > 0)
