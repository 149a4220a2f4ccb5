/*
 * Turns a fused scene into plain triangle meshes with one tree per mesh, entirely on the host.
 * build_proxy_geometry drives the rest: it walks the pages in order, skips those outside the
 * region, appends the splats or points of the others to one growing mesh per kind, then adds the
 * terrain grid. Each batch is charged to a shared ProxyBudget before its vertices are made, which
 * is what lets the append helpers narrow vertex counts to 32 bits. A tree is built only once its
 * mesh has stopped growing, because it refers to triangles by position.
 */
#include "trace/fused_reference/proxy_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "points/splat/bvh.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "points/splat/surfel.hpp"
#include "trace/hybrid/fused_reference_desc.hpp"
#include "trace/hybrid/fused_reference_output.hpp"

namespace qv::trace::fused_reference {

namespace {

using Vec = std::array<float, 3>;

// Leaves of at most this many triangles keep a proxy's tree shallow and its
// leaf tests short.
constexpr std::uint32_t kProxyLeafTriangles = 4;
// Sizes as charged against the storage binding, not as held here: a position is three floats (12
// bytes) on the host but counts as 16.
constexpr std::uint64_t kVertexBytes = 16;
constexpr std::uint64_t kTriangleBytes = 48;

Vec proxy_cross(const Vec& a, const Vec& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The vector must not be zero, since the length is divided by unchecked. A decoded normal meets
// this because its components' magnitudes sum to 1 before scaling.
Vec proxy_normalize(const Vec& v) noexcept {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}

foundation::math::Vec3 proxy_vec3(const Vec& v) noexcept { return {v[0], v[1], v[2]}; }

// Appends the template's faces with their indices moved past the vertices
// the mesh held before this proxy.
void append_faces(const hybrid::render_fused::ProxyTemplate& shape, std::uint32_t first_vertex,
                  ::qv::mesh::TriangleMesh& out) {
    // The caller must read first_vertex before it pushes the proxy's own vertices. If the mesh
    // held 12 vertices, corner 5 of the template becomes index 17.
    for (const auto& face : shape.faces)
        for (std::uint32_t corner : face) out.indices.push_back(first_vertex + corner);
}

// The running totals of every proxy mesh against the storage binding limit.
class ProxyBudget {
public:
    explicit ProxyBudget(std::uint64_t binding_limit) : limit_(binding_limit) {}

    // Adds first and checks after, so a refused batch stays in the totals and the budget is not
    // meant to be used again after an error. Exactly filling the binding is accepted: with a limit
    // of 134217728 bytes, 8388608 vertices fit and one more does not.
    Result<void> take(std::uint64_t vertices, std::uint64_t triangles) {
        vertices_ += vertices;
        triangles_ += triangles;
        constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();
        // Vertices and triangles are each held against the whole limit because they fill separate
        // buffers. The two index tests keep each vertex number and the count of three indices per
        // triangle within 32 bits, however large the binding is.
        if (vertices_ * kVertexBytes > limit_ || triangles_ * kTriangleBytes > limit_ || vertices_ > kMaxIndex ||
            3 * triangles_ > kMaxIndex)
            return unexpected(Error::render("fused reference proxies need more than the " + std::to_string(limit_) +
                                            "-byte storage binding: " + std::to_string(vertices_) + " vertices and " +
                                            std::to_string(triangles_) + " triangles"));
        return {};
    }

private:
    std::uint64_t limit_;
    // Both stay far below 2^58: a take that passes the limit fails at once.
    std::uint64_t vertices_ = 0;
    std::uint64_t triangles_ = 0;
};

ProxyMesh finished_mesh(::qv::mesh::TriangleMesh mesh, const Vec& albedo) {
    ProxyMesh out;
    // The tree has to be built before the move below, which empties the argument.
    out.bvh = proxy_mesh_bvh(mesh);
    out.mesh = std::move(mesh);
    out.albedo = albedo;
    return out;
}

}  // namespace

bool page_selected(const points::splat::PageMeta& meta, float lidar_radius, const std::array<float, 3>& region_min,
                   const std::array<float, 3>& region_max) noexcept {
    // Point bounds are widened by the radius a point is drawn with; splat pages are tested on
    // their stored bounds alone. With a radius of 0.25, a point page ending at 1.0 still meets a
    // region starting at 1.25, while a splat page with the same bounds does not.
    const float margin = meta.kind == points::splat::PageKind::Point ? lidar_radius : 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // Written as a negated comparison so that a NaN bound rejects the page instead of letting
        // it through.
        if (!(meta.bounds_min[axis] - margin <= region_max[axis])) return false;
        if (!(meta.bounds_max[axis] + margin >= region_min[axis])) return false;
    }
    return true;
}

Result<std::uint32_t> append_splat_proxies(const points::splat::SplatChunk& splats, float kappa,
                                           const hybrid::render_fused::ProxyTemplate& icosphere,
                                           ::qv::mesh::TriangleMesh& out) {
    const std::size_t n = splats.positions.size();
    // The loop indexes all four arrays with one counter, so unequal lengths are refused before
    // anything is appended.
    if (splats.scales.size() != n || splats.rotations.size() != n || splats.opacities.size() != n)
        return unexpected(Error::render("fused reference splat page holds arrays of unequal length"));
    std::uint32_t proxies = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A splat without a radius is skipped before any vertex is pushed, so it leaves no stray
        // vertices and is not counted.
        const std::optional<float> d = hybrid::render_fused::splat_half_transmittance_radius(splats.opacities[i], kappa);
        if (!d) continue;
        const Vec& position = splats.positions[i];
        Vec axes{};
        // The template's own scale, the half-transmittance radius and the splat's scale multiply
        // into one stretch per local axis.
        for (int k = 0; k < 3; ++k) axes[k] = icosphere.scale * *d * splats.scales[i][k];
        const std::array<points::splat::Float3, 3> r = points::splat::rotation_matrix(splats.rotations[i]);
        const auto first = static_cast<std::uint32_t>(out.positions.size());
        for (const Vec& v : icosphere.vertices) {
            const Vec local{axes[0] * v[0], axes[1] * v[1], axes[2] * v[2]};
            Vec world{};
            // Stretch comes first, then rotation, then translation. Rotating before the stretch
            // would scale along world axes and skew the ellipsoid.
            for (int row = 0; row < 3; ++row)
                world[row] = position[row] + r[row][0] * local[0] + r[row][1] * local[1] + r[row][2] * local[2];
            out.positions.push_back(world);
        }
        append_faces(icosphere, first, out);
        ++proxies;
    }
    return proxies;
}

// The low 16 bits hold x and the high 16 bits y, each mapped from 0..65535 to -1..1. Word 0 gives
// ex = ey = -1, so z = -1 and s = 1; the fold brings both back to 0 and the normal is (0, 0, -1).
std::array<float, 3> decode_surfel_normal(std::uint32_t word) noexcept {
    float ex = static_cast<float>(word & 0xFFFFu) * (2.0f / 65535.0f) - 1.0f;
    float ey = static_cast<float>(word >> 16) * (2.0f / 65535.0f) - 1.0f;
    // z must come from the unfolded ex and ey. When it is negative the point lies in the lower
    // half, and s pulls both coordinates back towards zero by the overshoot; in the upper half s
    // is 0 and nothing moves.
    const float z = 1.0f - std::abs(ex) - std::abs(ey);
    const float s = std::max(-z, 0.0f);
    ex = ex >= 0.0f ? ex - s : ex + s;
    ey = ey >= 0.0f ? ey - s : ey + s;
    return proxy_normalize({ex, ey, z});
}

void append_lidar_proxies(std::span<const points::splat::Float3> positions, std::span<const std::uint32_t> surfels,
                          const LidarProxyShapes& shapes, ::qv::mesh::TriangleMesh& out) {
    const float sphere_scale = shapes.icosahedron.scale * shapes.half_coverage_radius;
    const float disc_scale = shapes.disc.scale * shapes.half_coverage_radius;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec& p = positions[i];
        // Missing surfel words count as spheres, so an empty span turns every point into an
        // icosahedron.
        const std::uint32_t word = i < surfels.size() ? surfels[i] : points::splat::surfel::kSphere;
        const auto first = static_cast<std::uint32_t>(out.positions.size());
        if (word == points::splat::surfel::kSphere) {
            for (const Vec& v : shapes.icosahedron.vertices)
                out.positions.push_back({p[0] + v[0] * sphere_scale, p[1] + v[1] * sphere_scale,
                                         p[2] + v[2] * sphere_scale});
            append_faces(shapes.icosahedron, first, out);
            continue;
        }
        const Vec n = decode_surfel_normal(word);
        // The helper axis must not be nearly parallel to n, or the cross product shrinks towards
        // zero and normalizing it breaks down. A normal of (0, 1, 0) therefore switches to the x
        // axis.
        const Vec helper = std::abs(n[1]) < 0.9f ? Vec{0.0f, 1.0f, 0.0f} : Vec{1.0f, 0.0f, 0.0f};
        const Vec t = proxy_normalize(proxy_cross(helper, n));
        // Needs no normalizing, as n and t are perpendicular unit vectors. The order n x t makes
        // t, b, n right-handed, so the disc template keeps its winding around the normal; its
        // third coordinate is not read.
        const Vec b = proxy_cross(n, t);
        for (const Vec& v : shapes.disc.vertices) {
            Vec world{};
            for (int k = 0; k < 3; ++k) world[k] = p[k] + (v[0] * t[k] + v[1] * b[k]) * disc_scale;
            out.positions.push_back(world);
        }
        append_faces(shapes.disc, first, out);
    }
}

Result<::qv::mesh::TriangleMesh> terrain_proxy_mesh(const points::splat::FusedTerrainDesc& terrain) {
    const std::uint32_t w = terrain.width;
    const std::uint32_t h = terrain.height;
    // The product is taken in 64 bits so that a large grid cannot wrap and pass. Surplus heights
    // are accepted and ignored.
    if (w == 0 || h == 0 || terrain.heights.size() < std::uint64_t{w} * h)
        return unexpected(Error::render(
            "fused reference terrain grid must hold at least 1x1 samples and width x height heights"));
    ::qv::mesh::TriangleMesh mesh;
    mesh.positions.reserve(std::size_t{w} * h);
    const float sx = terrain.spacing_x;
    const float sz = terrain.spacing_y;
    // Half the grid's extent, counted in gaps rather than samples: width 3 at spacing 2 gives x0 =
    // 2 and columns at -2, 0 and 2.
    const float x0 = static_cast<float>(w - 1) * 0.5f * sx;
    const float z0 = static_cast<float>(h - 1) * 0.5f * sz;
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c)
            mesh.positions.push_back({static_cast<float>(c) * sx - x0,
                                      terrain.heights[std::size_t{r} * w + c] * terrain.exaggeration,
                                      static_cast<float>(r) * sz - z0});
    mesh.indices.reserve(6 * std::size_t{w - 1} * (h - 1));
    // Written as r + 1 < h so that a single row or column yields no cells; the mesh then has
    // vertices but no triangles.
    for (std::uint32_t r = 0; r + 1 < h; ++r) {
        for (std::uint32_t c = 0; c + 1 < w; ++c) {
            const std::uint32_t i = r * w + c;
            // Both triangles wind so that they face +y when the spacings are positive. In a grid 3
            // wide, the first cell gives 0, 3, 1 and 1, 3, 4.
            for (std::uint32_t v : {i, i + w, i + 1, i + 1, i + w, i + w + 1}) mesh.indices.push_back(v);
        }
    }
    return mesh;
}

mesh::bvh::BvhCPU proxy_mesh_bvh(const ::qv::mesh::TriangleMesh& mesh) {
    mesh::bvh::BvhCPU out;
    const std::size_t triangles = mesh.triangle_count();
    // Returning here also protects the root access at the end, which needs at least one node.
    if (triangles == 0) return out;
    std::vector<points::splat::Aabb> boxes(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        points::splat::Aabb& box = boxes[t];
        // Starting from the first corner keeps the box exact without a sentinel value, so only
        // corners 1 and 2 remain to be merged.
        box.min = box.max = mesh.positions[mesh.indices[3 * t]];
        for (int corner = 1; corner < 3; ++corner) {
            const Vec& p = mesh.positions[mesh.indices[3 * t + corner]];
            for (int k = 0; k < 3; ++k) {
                box.min[k] = std::min(box.min[k], p[k]);
                box.max[k] = std::max(box.max[k], p[k]);
            }
        }
    }
    const points::splat::Bvh tree = points::splat::build_bvh(boxes, kProxyLeafTriangles);
    // The tree lists its root first and children after their parent; the
    // atlas takes the root last and reverses, so node k goes to n - 1 - k.
    const auto n = static_cast<std::uint32_t>(tree.nodes.size());
    out.nodes.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const points::splat::FusionNode& from = tree.nodes[k];
        mesh::bvh::CpuBvhNode& node = out.nodes[n - 1 - k];
        node.aabb_min = proxy_vec3(from.aabb_min);
        node.aabb_max = proxy_vec3(from.aabb_max);
        if (from.is_leaf()) {
            // A leaf stores its start in the index list and its triangle count. Neither is a node
            // number, so the reversal must not touch them.
            node.left = from.a;
            node.right = from.leaf_count();
            node.flags = mesh::bvh::CpuBvhNode::kLeafFlag;
        } else {
            // Child links are mapped the same way as the nodes themselves. With three nodes, a
            // root at 0 with children 1 and 2 moves to 2 and points at 1 and 0.
            node.left = n - 1 - from.a;
            node.right = n - 1 - from.b;
        }
    }
    // Copied in the original order, because the leaf ranges above still refer to it.
    out.indices = tree.indices;
    out.world_bounds.min = proxy_vec3(tree.nodes[0].aabb_min);
    out.world_bounds.max = proxy_vec3(tree.nodes[0].aabb_max);
    return out;
}

Result<ProxyGeometry> build_proxy_geometry(const hybrid::FusedReferenceDesc& desc, std::uint64_t binding_limit) {
    const hybrid::render_fused::ProxyTemplate sphere80 = hybrid::render_fused::icosphere(true);
    const hybrid::render_fused::ProxyTemplate sphere20 = hybrid::render_fused::icosphere(false);
    const hybrid::render_fused::ProxyTemplate disc = hybrid::render_fused::proxy_disc();
    ProxyGeometry geometry;
    ProxyBudget budget(binding_limit);
    ::qv::mesh::TriangleMesh splat_mesh;
    ::qv::mesh::TriangleMesh lidar_mesh;

    if (desc.scene) {
        const points::splat::FusedScene& scene = *desc.scene;
        const points::splat::FusionParams& params = scene.params();
        // Empty when the LiDAR parameters give no half-coverage radius. Selected point pages are
        // then still loaded and counted, but add no proxies.
        const std::optional<float> half_coverage =
            hybrid::render_fused::lidar_half_coverage_radius(params.lidar_radius, params.lidar_opacity);
        // Held at the larger of the two shapes: surfels fall back to spheres
        // point by point.
        const std::uint64_t lidar_vertices_each = std::max(disc.vertices.size(), sphere20.vertices.size());
        const std::uint64_t lidar_faces_each = std::max(disc.faces.size(), sphere20.faces.size());
        for (std::uint32_t page = 0; page < scene.page_count(); ++page) {
            const points::splat::PageMeta& meta = scene.metas()[page];
            if (!page_selected(meta, params.lidar_radius, desc.region_min, desc.region_max)) continue;
            const points::splat::ScenePageRef ref = scene.index()[page];
            auto payload = (*scene.sources())[ref.source]->load(ref.page);
            if (!payload.ok()) return unexpected(payload.error());
            ++geometry.pages_loaded;
            if (const auto* splats = std::get_if<points::splat::SplatChunk>(payload->get())) {
                // Charged for every splat in the page, including those that will turn out to have
                // no proxy, so the budget is an upper bound and can refuse a scene whose final
                // mesh would fit.
                QV_TRY(budget.take(std::uint64_t{sphere80.vertices.size()} * splats->positions.size(),
                                   std::uint64_t{sphere80.faces.size()} * splats->positions.size()));
                auto added = append_splat_proxies(*splats, params.kappa, sphere80, splat_mesh);
                QV_TRY(added);
                geometry.splat_proxies += *added;
            } else if (const auto* points = std::get_if<points::splat::PointPayload>(payload->get()); points && half_coverage) {
                const std::uint64_t count = points->positions.size();
                QV_TRY(budget.take(lidar_vertices_each * count, lidar_faces_each * count));
                // Surfels are estimated from this page's points alone, so neighbours in other
                // pages have no influence on a normal.
                const std::vector<std::uint32_t> surfels =
                    params.lidar_surfels ? points::splat::surfel::estimate_point_surfels(points->positions, params.lidar_radius)
                                         : std::vector<std::uint32_t>{};
                append_lidar_proxies(points->positions, surfels, {sphere20, disc, *half_coverage}, lidar_mesh);
                geometry.lidar_proxies += static_cast<std::uint32_t>(count);
            }
        }
    }

    if (desc.terrain) {
        const points::splat::FusedTerrainDesc& terrain = *desc.terrain;
        // The guards stop a zero width or height from wrapping around. Such a grid is charged
        // nothing and is then refused by terrain_proxy_mesh with its own error.
        const std::uint64_t cells = std::uint64_t{terrain.width > 0 ? terrain.width - 1 : 0} *
                                    (terrain.height > 0 ? terrain.height - 1 : 0);
        QV_TRY(budget.take(std::uint64_t{terrain.width} * terrain.height, 2 * cells));
        auto mesh = terrain_proxy_mesh(terrain);
        QV_TRY(mesh);
        geometry.terrain_triangles = static_cast<std::uint32_t>(2 * cells);
        // Pushed before the other two kinds although it is charged after the pages, which puts the
        // terrain first in the list.
        geometry.meshes.push_back(finished_mesh(std::move(*mesh), hybrid::kFusedReferenceTerrainAlbedo));
    }
    if (geometry.splat_proxies > 0)
        geometry.meshes.push_back(finished_mesh(std::move(splat_mesh), hybrid::kFusedReferenceSplatAlbedo));
    if (geometry.lidar_proxies > 0)
        geometry.meshes.push_back(finished_mesh(std::move(lidar_mesh), hybrid::kFusedReferenceLidarAlbedo));
    // Terrain always adds a mesh, even a 1x1 grid without triangles, so this error arises only
    // when no terrain was given.
    if (geometry.meshes.empty())
        return unexpected(Error::render("fused reference has no geometry inside the requested region"));
    return geometry;
}

}  // namespace qv::trace::fused_reference
