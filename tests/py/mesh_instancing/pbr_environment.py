"""The PBR settings the instancing tests render with, and the group that
lets them share that environment's image-based lighting.

A PBR render computes the maps of its uniform environment (half a minute on
a CPU device) and keeps them in the per-user cache, which the test process
and the children it starts share (tests/conftest.py gives each test process
one private folder). Tests that render with the same settings and run in
one process therefore compute the maps once; the group keeps them in one
worker when the suite is spread over several (`--dist loadgroup`)."""
import pytest

# A grey sky and a fully rough material: the light on the faces the fixed
# camera sees comes from the environment alone.
LIT_BY_THE_ENVIRONMENT = {"environment": (0.5, 0.5, 0.5), "roughness": 1.0}

SHARES_THE_ENVIRONMENT_MAPS = pytest.mark.xdist_group("mesh_instancing_pbr_environment")
