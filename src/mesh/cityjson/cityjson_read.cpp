/*
 * Turns a CityJSON document into building meshes with triangles, vertex normals, heights, material
 * and roof type. parse_cityjson reads the transform before the shared vertex list, because
 * read_vertices applies it to each point, then visits the objects by id. read_building chooses one
 * geometry, read_geometry finds its surfaces, and parse_surface projects each onto a coordinate
 * plane, fills it in 2D and lifts the triangles back. compute_normals runs once the building's
 * surfaces are all in. A building without triangles is left out, while an error in a vertex or a
 * chosen surface fails the entire document.
 */
#include "mesh/cityjson/cityjson_read.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "foundation/json/json_reader.hpp"
#include "mesh/buildings/tag_map.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh::cityjson {
namespace {

constexpr std::string_view kPrefix = "CityJSON error: ";
constexpr float kFillTolerance = 0.1f;
// Compared with squared lengths, which avoids a root: 1e-18 stands for a cross product 1e-9 long,
// and the 1e-12 below for a summed normal 1e-6 long.
constexpr double kLeastNormalSquared = 1e-18;
constexpr double kLeastVertexNormalSquared = 1e-12;
// The search for a surface's normal tries pairs of points, which on a ring of
// many points along one line would take a time growing with the square of
// its length. Real rings find a pair within their first few points; a
// surface still without one after this many tries counts as degenerate.
constexpr std::uint64_t kMostNormalTries = std::uint64_t{1} << 22;

using Vec3 = std::array<double, 3>;

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Carries no prefix, because read_geometry passes the message through city_error, which adds it
// once.
Error surface_error(std::string_view message) { return Error::invalid_argument(message); }
Error city_error(std::string_view message) { return Error::invalid_argument(std::string(kPrefix) + std::string(message)); }

// Members by name in ascending byte order; a repeated name keeps its last
// value, as a lookup by name does.
std::map<std::string, const foundation::json::Value*> sorted_members(const foundation::json::Value& object) {
    // The pointers refer into object, so the map is usable only while the parsed document lives. A
    // value that is not an object gives an empty map.
    std::map<std::string, const foundation::json::Value*> members;
    if (object.kind != foundation::json::Kind::Object) return members;
    for (std::size_t i = 0; i < object.elements.size() && i < object.names.size(); ++i)
        members[object.names[i]] = &object.elements[i];
    return members;
}

// Digits only, within 32 bits.
std::optional<std::uint32_t> u32_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked as well:
    // "7415x" is refused, and 4294967296 fails as out of range.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "urn:ogc:def:crs:EPSG::7415", "EPSG:28992" and the web form ending in
// "EPSG/0/7415" that current files write.
std::optional<std::uint32_t> epsg_code(const foundation::json::Value& root) {
    const foundation::json::Value* metadata = buildings::json_member(root, "metadata");
    if (metadata == nullptr) return std::nullopt;
    const foundation::json::Value* system = buildings::json_member(*metadata, "referenceSystem");
    if (system == nullptr || system->kind != foundation::json::Kind::String) return std::nullopt;
    const std::string_view text = system->string;
    // The order of the three tests matters. A web address has a colon after its scheme, where the
    // single-colon test would cut it, so that test comes last. The first form that matches
    // decides, even when what follows it is not a number.
    if (const auto colons = text.rfind("::"); colons != std::string_view::npos) return u32_text(text.substr(colons + 2));
    constexpr std::string_view kWebForm = "EPSG/0/";
    if (const auto web = text.rfind(kWebForm); web != std::string_view::npos)
        return u32_text(text.substr(web + kWebForm.size()));
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) return u32_text(text.substr(colon + 1));
    return std::nullopt;
}

std::optional<std::array<double, 6>> geographical_extent(const foundation::json::Value& root) {
    const foundation::json::Value* metadata = buildings::json_member(root, "metadata");
    if (metadata == nullptr) return std::nullopt;
    const foundation::json::Value* extent = buildings::json_member(*metadata, "geographicalExtent");
    if (extent == nullptr || extent->kind != foundation::json::Kind::Array || extent->elements.size() < 6) return std::nullopt;
    std::array<double, 6> values{};
    // One non-number drops the whole extent, so a half-filled box is never returned. Entries past
    // the sixth are ignored.
    for (std::size_t i = 0; i < 6; ++i) {
        if (!extent->elements[i].is_number()) return std::nullopt;
        values[i] = extent->elements[i].as_double();
    }
    return values;
}

Result<CityVertices> read_vertices(const foundation::json::Value& root, const CityTransform& transform) {
    const foundation::json::Value* list = buildings::json_member(root, "vertices");
    if (list == nullptr || list->kind != foundation::json::Kind::Array) return unexpected(city_error("Missing 'vertices' array"));
    CityVertices vertices;
    vertices.reserve(list->elements.size());
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    for (std::size_t k = 0; k < list->elements.size(); ++k) {
        const foundation::json::Value& vertex = list->elements[k];
        const std::string name = "Vertex " + std::to_string(k);
        // A bad vertex is an error rather than a skip, because surfaces refer to vertices by
        // position and a gap would shift the later ones.
        if (vertex.kind != foundation::json::Kind::Array) return unexpected(city_error(name + " is not an array"));
        if (vertex.elements.size() < 3) return unexpected(city_error(name + " has fewer than 3 components"));
        Vec3 p{};
        for (std::size_t a = 0; a < 3; ++a) {
            if (!vertex.elements[a].is_number())
                return unexpected(city_error(name + " " + kAxes[a] + " is not a number"));
            // A stored 1000 with scale 0.001 and translation 85000 becomes 85001.
            p[a] = vertex.elements[a].as_double() * transform.scale[a] + transform.translate[a];
        }
        vertices.push_back(p);
    }
    return vertices;
}

// A geometry's level of detail: "2.2" is 2, a number its integer part,
// anything else 1.
std::uint8_t geometry_level(const foundation::json::Value& geometry) {
    const foundation::json::Value* lod = buildings::json_member(geometry, "lod");
    if (lod == nullptr) return 1;
    if (lod->kind == foundation::json::Kind::String) {
        if (!lod->string.empty() && lod->string[0] >= '0' && lod->string[0] <= '9')
            return static_cast<std::uint8_t>(lod->string[0] - '0');
        return 1;
    }
    if (lod->is_number()) {
        const double value = lod->as_double();
        if (!(value >= 0.0)) return 1;
        // The cap comes before the cast, since converting a double beyond the range of uint8_t is
        // undefined: 2.7 becomes 2 and 300 becomes 255. NaN has already left through the negated
        // test above.
        return static_cast<std::uint8_t>(std::min(255.0, std::floor(value)));
    }
    return 1;
}

// Appends the triangles of one geometry to building. A type other than those named below succeeds
// without adding anything, and read_building then leaves the building out.
Result<void> read_geometry(const foundation::json::Value& geometry, const CityVertices& vertices, BuildingGeom& building) {
    const foundation::json::Value* boundaries = buildings::json_member(geometry, "boundaries");
    if (boundaries == nullptr) return unexpected(city_error("Geometry missing 'boundaries'"));
    const foundation::json::Value* type = buildings::json_member(geometry, "type");
    std::string_view name;  // a missing or non-text type names nothing
    if (type != nullptr && type->kind == foundation::json::Kind::String) name = type->string;
    const auto surfaces = [&](const foundation::json::Value& list) -> Result<void> {
        for (const foundation::json::Value& surface : list.elements) {
            auto added = parse_surface(surface, vertices, building);
            if (!added) return unexpected(city_error(added.error().message()));
        }
        return {};
    };
    // A Solid nests one level deeper than a MultiSurface: its list holds shells, and each shell is
    // a list of surfaces.
    if (name == "Solid") {
        if (boundaries->kind != foundation::json::Kind::Array) return unexpected(city_error("Solid boundaries not an array"));
        if (!boundaries->elements.empty() && boundaries->elements.front().kind == foundation::json::Kind::Array)
            return surfaces(boundaries->elements.front());  // inner shells are not read
        return {};
    }
    if (name == "MultiSurface" || name == "CompositeSurface") {
        if (boundaries->kind != foundation::json::Kind::Array) return unexpected(city_error("MultiSurface boundaries not an array"));
        return surfaces(*boundaries);
    }
    return {};
}

// Area-weighted vertex normals: larger faces pull harder.
void compute_normals(BuildingGeom& building) {
    const std::size_t n = building.positions.size() / 3;
    std::vector<Vec3> sums(n, Vec3{0.0, 0.0, 0.0});
    const auto at = [&](std::uint32_t i) -> Vec3 {
        return {building.positions[3 * i], building.positions[3 * i + 1], building.positions[3 * i + 2]};
    };
    for (std::size_t t = 0; t + 2 < building.indices.size(); t += 3) {
        const std::uint32_t i0 = building.indices[t], i1 = building.indices[t + 1], i2 = building.indices[t + 2];
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        const Vec3 p0 = at(i0);
        // Left unnormalised because its length is twice the triangle's area, which is the weight:
        // right-angled legs of 1 and 1 give length 1, legs of 2 and 2 give 4. parse_surface
        // appends fresh vertices for each surface, so normals do not blend across surfaces and the
        // edges between them stay sharp.
        const Vec3 face = cross(minus(at(i1), p0), minus(at(i2), p0));
        for (std::uint32_t i : {i0, i1, i2})
            for (std::size_t a = 0; a < 3; ++a) sums[i][a] += face[a];
    }
    building.normals.clear();
    building.normals.reserve(3 * n);
    for (const Vec3& s : sums) {
        const double length_squared = dot(s, s);
        // A vertex that no triangle uses, or whose face normals cancel, has no direction to
        // normalise. It gets (0, 0, 1), so normals keeps three values for each vertex.
        if (length_squared > kLeastVertexNormalSquared) {
            const double length = std::sqrt(length_squared);
            for (std::size_t a = 0; a < 3; ++a) building.normals.push_back(static_cast<float>(s[a] / length));
        } else {
            building.normals.insert(building.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    }
}

// Has three outcomes: an error, an empty optional for an object without usable geometry, or a
// finished building.
Result<std::optional<BuildingGeom>> read_building(const std::string& id, const foundation::json::Value& object,
                                                  const CityVertices& vertices) {
    BuildingGeom building;
    building.id = id;
    const foundation::json::Value* attributes = buildings::json_member(object, "attributes");
    if (attributes != nullptr && attributes->kind == foundation::json::Kind::Object) {
        // Names come in byte order and later ones overwrite, which sets the precedence:
        // measuredHeight beats height, then h_max, then h_dak. For the ground, h_min beats
        // h_maaiveld, then groundHeight.
        for (const auto& [name, value] : sorted_members(*attributes)) {
            if (!value->is_number()) continue;
            const auto number = static_cast<float>(value->as_double());
            if (name == "h_dak" || name == "h_max" || name == "height" || name == "measuredHeight") building.height = number;
            if (name == "groundHeight" || name == "h_maaiveld" || name == "h_min") building.ground_height = number;
        }
        building.material = buildings::material_from_tags(buildings::tag_map_from_json(*attributes));
    }
    building.roof_type = buildings::infer_roof_type_from_json(attributes);

    const foundation::json::Value* geometries = buildings::json_member(object, "geometry");
    if (geometries == nullptr || geometries->kind != foundation::json::Kind::Array || geometries->elements.empty())
        return std::optional<BuildingGeom>{};
    const foundation::json::Value* chosen = nullptr;
    std::uint8_t level = 0;
    for (const foundation::json::Value& geometry : geometries->elements) {
        const std::uint8_t l = geometry_level(geometry);
        // The >= lets a later geometry replace an earlier one of equal level: levels 1, 2, 2
        // choose the third.
        if (chosen == nullptr || l >= level) {
            chosen = &geometry;
            level = l;
        }
    }
    building.lod = level;
    QV_TRY(read_geometry(*chosen, vertices, building));
    // Only the chosen geometry is tried, so a building whose highest level yields no triangles is
    // left out even if a lower level has some.
    if (building.positions.empty() || building.indices.empty()) return std::optional<BuildingGeom>{};
    compute_normals(building);
    return std::optional<BuildingGeom>{std::move(building)};
}

}  // namespace

// Each component is read on its own: whatever a missing, short or non-numeric list does not supply
// keeps its CityTransform default.
CityTransform parse_transform(const foundation::json::Value& root) {
    CityTransform transform;
    const foundation::json::Value* object = buildings::json_member(root, "transform");
    if (object == nullptr || object->kind != foundation::json::Kind::Object) return transform;
    const auto read = [&](const char* key, std::array<double, 3>& into) {
        const foundation::json::Value* list = buildings::json_member(*object, key);
        if (list == nullptr || list->kind != foundation::json::Kind::Array) return;
        for (std::size_t i = 0; i < 3 && i < list->elements.size(); ++i)
            if (list->elements[i].is_number()) into[i] = list->elements[i].as_double();
    };
    read("scale", transform.scale);
    read("translate", transform.translate);
    return transform;
}

// Triangulates one surface, a list of rings of vertex indices, and appends it to building. The
// failures are all returned before the first append, so a refused surface leaves building as it
// was.
Result<void> parse_surface(const foundation::json::Value& surface, const CityVertices& vertices, BuildingGeom& building) {
    if (surface.kind != foundation::json::Kind::Array) return unexpected(surface_error("Surface is not an array"));
    std::vector<std::vector<Vec3>> rings;
    for (const foundation::json::Value& ring : surface.elements) {
        if (ring.kind != foundation::json::Kind::Array) return unexpected(surface_error("Ring is not an array"));
        std::vector<Vec3> points;
        points.reserve(ring.elements.size());
        for (const foundation::json::Value& index : ring.elements) {
            if (index.kind != foundation::json::Kind::Unsigned) return unexpected(surface_error("Vertex index is not a number"));
            if (index.unsigned_integer >= vertices.size())
                return unexpected(surface_error("Vertex index " + std::to_string(index.unsigned_integer) + " out of bounds"));
            points.push_back(vertices[index.unsigned_integer]);
        }
        // A ring may repeat its first point at the end. The repeat is dropped, so 0, 1, 2, 0
        // counts as three points.
        if (points.size() > 1 && points.back() == points.front()) points.pop_back();
        if (points.size() >= 3) rings.push_back(std::move(points));
    }
    // A surface whose rings all have fewer than three points adds nothing and is not an error.
    if (rings.empty()) return {};

    // The arithmetic below is relative to this point. It lies on the surface's plane, so the
    // plane's equation has no constant term. Offsets also keep detail in the fill's floats that
    // full coordinates would lose: near 450000 neighbouring floats are 0.03125 apart.
    const Vec3 origin = rings.front().front();
    std::optional<Vec3> normal;
    std::uint64_t tries = 0;
    for (const auto& ring : rings) {
        // Tries pairs of points until a cross product is long enough. For (0,0,0), (1,0,0),
        // (2,0,0), (2,1,0) the first pair lies on one line and gives zero; the next gives (0,0,1).
        // tries runs on across the rings, so the limit holds for the surface as a whole.
        for (std::size_t i = 1; i < ring.size() && !normal && tries < kMostNormalTries; ++i) {
            const Vec3 a = minus(ring[i], origin);
            for (std::size_t j = i + 1; j < ring.size() && tries < kMostNormalTries; ++j, ++tries) {
                const Vec3 n = cross(a, minus(ring[j], origin));
                if (dot(n, n) > kLeastNormalSquared) {
                    normal = n;
                    break;
                }
            }
        }
        if (normal) break;
    }
    if (!normal) return unexpected(surface_error("Surface rings are degenerate"));
    const Vec3 n = *normal;

    // The plane seen along the normal's largest component; x before y before z.
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    // Dropping the largest component keeps the later division by n[dropped] away from zero and the
    // projection from collapsing to a line. A normal of (0, -3, 1) drops y and leaves u as x and v
    // as z.
    const std::size_t dropped = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const std::size_t u = dropped == 0 ? 1 : 0;
    const std::size_t v = dropped == 2 ? 1 : 2;

    polygon_fill::OutlinePath path;
    for (const auto& ring : rings) {
        polygon_fill::Contour& contour = path.contours.emplace_back();
        const auto flat = [&](const Vec3& p) -> polygon_fill::Point {
            return {static_cast<float>(p[u] - origin[u]), static_cast<float>(p[v] - origin[v])};
        };
        contour.start = flat(ring.front());
        contour.segments.reserve(ring.size() - 1);
        for (std::size_t i = 1; i < ring.size(); ++i)
            contour.segments.push_back({polygon_fill::SegmentKind::Line, {}, {}, flat(ring[i])});
    }
    // Under the even-odd rule an inner ring cuts a hole whichever way it winds, so ring directions
    // are not compared here.
    auto fill = polygon_fill::fill_even_odd(path, kFillTolerance);
    if (!fill) {
        std::string reason = fill.error().message();
        constexpr std::string_view kFillPrefix = "Vavadovotion failed: ";
        if (reason.starts_with(kFillPrefix)) reason.erase(0, kFillPrefix.size());
        return unexpected(surface_error("Surface vavadovotion failed: " + reason));
    }

    // The surface's vertices are numbered on from those already present; the test below keeps
    // their indices within 32 bits.
    const std::size_t base = building.positions.size() / 3;
    if (base + fill->vertices.size() > std::numeric_limits<std::uint32_t>::max())
        return unexpected(surface_error("Surface vavadovotion failed: too many vertices"));
    building.positions.reserve(building.positions.size() + 3 * fill->vertices.size());
    for (polygon_fill::Point p : fill->vertices) {
        Vec3 lifted{};
        lifted[u] = p.x;
        lifted[v] = p.y;
        // Solves n . p = 0 for the dropped coordinate: with n = (0, -3, 1), x = 2 and z = 3, y is
        // -(0 + 3) / -3 = 1. The sign of n cancels, so it does not matter which way the normal
        // points. Ring points off this plane are moved onto it.
        lifted[dropped] = -(n[u] * lifted[u] + n[v] * lifted[v]) / n[dropped];
        for (std::size_t a = 0; a < 3; ++a) building.positions.push_back(lifted[a] + origin[a]);
    }
    // The fill winds its triangles its own way; each is turned to run like
    // the surface's exterior ring, so the faces of a solid keep facing out.
    double ring_area = 0.0;
    const auto& exterior = rings.front();
    // Sums twice the signed area of the ring, with the modulo closing the last edge. Only the sign
    // is used.
    for (std::size_t i = 0; i < exterior.size(); ++i) {
        const Vec3& a = exterior[i];
        const Vec3& b = exterior[(i + 1) % exterior.size()];
        ring_area += (a[u] - origin[u]) * (b[v] - origin[v]) - (b[u] - origin[u]) * (a[v] - origin[v]);
    }
    const auto& flat = fill->vertices;
    for (std::size_t t = 0; t + 2 < fill->indices.size(); t += 3) {
        std::uint32_t i0 = fill->indices[t], i1 = fill->indices[t + 1], i2 = fill->indices[t + 2];
        const double area = (static_cast<double>(flat[i1].x) - flat[i0].x) * (static_cast<double>(flat[i2].y) - flat[i0].y) -
                            (static_cast<double>(flat[i2].x) - flat[i0].x) * (static_cast<double>(flat[i1].y) - flat[i0].y);
        // Both areas are measured in the same u and v, so a mirrored projection flips both signs
        // and the comparison still holds. Swapping two corners reverses the triangle.
        if ((area < 0.0) != (ring_area < 0.0)) std::swap(i1, i2);
        for (std::uint32_t i : {i0, i1, i2}) building.indices.push_back(static_cast<std::uint32_t>(base) + i);
    }
    return {};
}

Result<CityModel> parse_cityjson(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    auto document = foundation::json::parse(text);
    if (!document) return unexpected(city_error("JSON parse error: " + document.error().text()));
    const foundation::json::Value& root = *document;
    const foundation::json::Value* type = buildings::json_member(root, "type");
    if (type == nullptr || type->kind != foundation::json::Kind::String || type->string != "CityJSON")
        return unexpected(city_error("Not a CityJSON file (missing type: CityJSON)"));

    CityModel model;
    const foundation::json::Value* version = buildings::json_member(root, "version");
    model.version = version != nullptr && version->kind == foundation::json::Kind::String ? version->string : "1.0";
    model.crs_epsg = epsg_code(root);
    model.transform = parse_transform(root);
    model.extent = geographical_extent(root);
    auto vertices = read_vertices(root, model.transform);
    if (!vertices) return unexpected(std::move(vertices).error());

    const foundation::json::Value* objects = buildings::json_member(root, "CityObjects");
    if (objects == nullptr || objects->kind != foundation::json::Kind::Object)
        return unexpected(city_error("Missing 'CityObjects' object"));
    // Buildings come out in byte order of their ids, whatever their order in the document. The
    // prefix test below also accepts types such as BuildingPart.
    for (const auto& [id, object] : sorted_members(*objects)) {
        const foundation::json::Value* object_type = buildings::json_member(*object, "type");
        if (object_type == nullptr || object_type->kind != foundation::json::Kind::String ||
            !object_type->string.starts_with("Building"))
            continue;
        auto building = read_building(id, *object, *vertices);
        if (!building) return unexpected(std::move(building).error());
        if (*building) model.buildings.push_back(std::move(**building));
    }
    return model;
}

}  // namespace qv::mesh::cityjson
