"""From a raster as ``read_raster`` returns it to the terrain's inputs.

The terrain calls take their grids rows south to north: row 0 of the heights
is the terrain's southern edge (v = 0) and columns run west to east, and an
overlay layer's raster (``OverlayLayer.from_raster_rgba``) lies over the
terrain in the same order, its row 0 on the side of the heights' row 0.
A GeoTIFF is usually stored north-up, row 0 at the northern edge, which its
transform says with a negative row step; passed as it is, such a map comes
out mirrored north to south. ``terrain_inputs_from_raster`` puts the rows in
the terrain's order, for the heights and every overlay alike.
"""

import numpy as np

import _quarvex


def terrain_inputs_from_raster(heights, transform, overlays=()):
    """The terrain's heights, cell spacing and overlay layers from a raster.

    ``heights`` is a 2-D array on the raster's grid (``read_raster(path)
    ["array"][0]``, say) and ``transform`` its affine transform ``(a, b, c,
    d, e, f)`` (``read_raster(path)["info"]["transform"]``,
    ``raster_transform``, ``transform_from_origin``); a rotated or sheared
    grid (b or d not 0) is refused. ``overlays`` are RGBA arrays of uint8,
    shape (rows, columns, 4), over the same extent in the raster's own row
    order (``rasterize_vectors`` onto the DEM's grid, for instance), or
    ``(rgba, strength)`` pairs.

    When the row step ``e`` is negative (north-up), the rows of the heights
    and of every overlay are reversed, so that row 0 is the south; a south-up
    raster (``e`` positive) is kept as it is. Likewise a negative column step
    ``a`` (columns east to west) reverses the columns, so that they run west
    to east. Returns ``(heights, spacing, layers)``: the heights as
    C-contiguous float32 rows south to north, the
    cell size ``(abs(a), abs(e))`` (the ``spacing`` of
    ``hybrid_render_terrain_reference``) and one ``OverlayLayer`` per overlay,
    in order, for ``TerrainRenderParams``' ``overlays``.
    """
    heights = np.asarray(heights)
    if heights.ndim != 2:
        raise ValueError(f"heights must be a 2-D array, got shape {heights.shape}")
    try:
        a, b, _c, d, e, _f = (float(value) for value in transform)
    except (TypeError, ValueError):
        raise ValueError("transform must be six numbers (a, b, c, d, e, f)") from None
    if b != 0.0 or d != 0.0:
        raise ValueError("a rotated or sheared raster grid (transform b or d not 0) has no north-up rows to flip")
    if a == 0.0 or e == 0.0 or not np.isfinite([a, e]).all():
        raise ValueError("transform steps a and e must be finite and non-zero")
    north_up = e < 0.0
    east_to_west = a < 0.0

    def terrain_rows(grid):
        grid = grid[::-1] if north_up and grid.ndim >= 1 else grid
        # An overlay of too few axes is left for OverlayLayer to refuse.
        return grid[:, ::-1] if east_to_west and grid.ndim >= 2 else grid

    layers = []
    for overlay in overlays:
        rgba, strength = overlay if isinstance(overlay, tuple) else (overlay, 1.0)
        rgba = np.asarray(rgba)
        rows = np.ascontiguousarray(terrain_rows(rgba))
        rows.setflags(write=False)
        layers.append(_quarvex.OverlayLayer.from_raster_rgba(rows, strength=strength))
    out = np.ascontiguousarray(terrain_rows(heights), dtype=np.float32)
    return out, (abs(a), abs(e)), layers
