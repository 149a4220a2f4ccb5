// The hard proxies of a fused scene on the host: the pages a region selects,
// every splat as the mesh of its half-transmittance ellipsoid, every LiDAR
// point as an icosahedron (or, with an estimated normal, a disc) of its
// half-coverage radius, the terrain as a triangle grid, and one box
// hierarchy per kind in the node order the mesh atlas takes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/bvh/median_split_records.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "points/splat/page_source.hpp"
#include "trace/hybrid/fused_proxy_templates.hpp"

namespace qv::points::splat {
struct FusedTerrainDesc;
}

namespace qv::trace::hybrid {
struct FusedReferenceDesc;
}

namespace qv::trace::fused_reference {

// One kind's proxies as one mesh, its tree and the albedo that tells the
// kind apart in the image.
struct ProxyMesh {
    ::qv::mesh::TriangleMesh mesh;  // positions and indices only
    mesh::bvh::BvhCPU bvh;              // empty for a mesh without triangles
    std::array<float, 3> albedo{};
};

struct ProxyGeometry {
    // The terrain (whenever one is given), the splats, the LiDAR points;
    // a kind without proxies has no mesh, except the terrain.
    std::vector<ProxyMesh> meshes;
    std::uint32_t terrain_triangles = 0;
    std::uint32_t splat_proxies = 0;
    std::uint32_t lidar_proxies = 0;
    std::uint32_t pages_loaded = 0;
};

// The page's box, widened by the sphelet radius for a page of points,
// overlaps the region on every axis (touching counts).
bool page_selected(const points::splat::PageMeta& meta, float lidar_radius, const std::array<float, 3>& region_min,
                   const std::array<float, 3>& region_max) noexcept;

// Appends the proxy of every splat of `splats` that reaches half
// transmittance; returns how many did. Arrays of unequal length are refused.
Result<std::uint32_t> append_splat_proxies(const points::splat::SplatChunk& splats, float kappa,
                                           const hybrid::render_fused::ProxyTemplate& icosphere, ::qv::mesh::TriangleMesh& out);

// The LiDAR proxy shapes at one half-coverage radius.
struct LidarProxyShapes {
    const hybrid::render_fused::ProxyTemplate& icosahedron;
    const hybrid::render_fused::ProxyTemplate& disc;
    float half_coverage_radius = 0.0f;
};

// Appends one proxy per position: an icosahedron for the sphere marker, a
// disc in the plane of the decoded normal for any other surfel word.
void append_lidar_proxies(std::span<const points::splat::Float3> positions, std::span<const std::uint32_t> surfels,
                          const LidarProxyShapes& shapes, ::qv::mesh::TriangleMesh& out);

// The unit normal an octahedral surfel word packs.
std::array<float, 3> decode_surfel_normal(std::uint32_t word) noexcept;

// The height grid centred on the origin in x and z, two triangles a cell.
// The grid must hold width x height heights (the caller checks).
Result<::qv::mesh::TriangleMesh> terrain_proxy_mesh(const points::splat::FusedTerrainDesc& terrain);

// A tree over the mesh's triangles with at most four a leaf, listed with
// the root last as the atlas expects; empty without triangles.
mesh::bvh::BvhCPU proxy_mesh_bvh(const ::qv::mesh::TriangleMesh& mesh);

// Every proxy of the request, pages loaded in order through their sources
// (a load error comes back unchanged). Render "fused reference has no
// geometry inside the requested region" when there is no terrain and no
// primitive got a proxy. The meshes go into storage buffers bound whole, so
// before a page's proxies (or the terrain grid) are made their vertices and
// triangles are held against `binding_limit` bytes: 16 a vertex, and 48 a
// triangle (a tree with leaves of two to four triangles has at most one
// 48-byte node per triangle, the largest array a triangle adds to).
Result<ProxyGeometry> build_proxy_geometry(const hybrid::FusedReferenceDesc& desc, std::uint64_t binding_limit);

}  // namespace qv::trace::fused_reference
