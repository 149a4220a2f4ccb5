#include "geo/vector_geometry/boolean_operations.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/antimeridian.hpp"
#include "vector/geometry/geometry_output.hpp"
#include "vector/geometry/json_member.hpp"
#include "vector/geometry/polygonal_overlay.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
using vector::geometry::json_member;
namespace geometry = vector::geometry;
using vector::overlay::model::BooleanOp;

// Only the check that the elements agree; the merged CRS is not kept.
gis::GisResult<void> merge_element_crs(std::optional<geo::crs::CrsSpec>& running, const std::optional<json>& metadata) {
    if (!metadata || !metadata->is_object()) return {};
    auto element = vector_crs::crs_spec_from_authority_wkt(json_member(*metadata, "authority"), json_member(*metadata, "wkt"));
    if (!element.ok()) return gis::fail(std::move(element).error());
    auto merged = vector_crs::compatible_metadata_crs(std::move(running), std::move(element).value(), "union_geometries");
    if (!merged.ok()) return gis::fail(std::move(merged).error());
    running = std::move(merged).value();
    return {};
}

gis::GisResult<NormalizedInput> normalize_array(const json& elements) {
    NormalizedInput input;
    input.geometries.reserve(elements.size());
    std::optional<geo::crs::CrsSpec> running;
    for (const json& element : elements) {
        auto normalized = normalize_input(element, false);
        if (!normalized.ok()) return gis::fail(std::move(normalized).error());
        NormalizedInput& one = normalized.value();
        auto agreed = merge_element_crs(running, one.crs_metadata);
        if (!agreed.ok()) return gis::fail(std::move(agreed).error());
        if (!input.crs_metadata && one.crs_metadata) input.crs_metadata = std::move(one.crs_metadata);
        for (geometry::Geometry& g : one.geometries) input.geometries.push_back(std::move(g));
    }
    input.input_count = elements.size();
    input.input_geometry_type = geometry::common_geometry_type(input.geometries);
    return input;
}

// Working copies in EPSG:4326 are continuous on their own but may lie a
// turn apart (a square written at -175 against one at 185), and the parts
// of one MultiPolygon may lie on different sheets. Overlaid as they are,
// operands that meet on the globe could miss each other in the plane. So
// every polygon is cut at the antimeridian into pieces within [-180, 180]
// first, where meeting on the globe is meeting in the plane; a polygon
// that goes all the way round (a polar cap) stays whole on its own sheet.
// The result is split at the antimeridian again on output.
bool goes_all_the_way_round(const geometry::PolygonRings& rings) {
    if (rings.empty() || rings.front().empty()) return false;
    double west = rings.front().front().x;
    double east = west;
    for (const geometry::Coord& c : rings.front()) {
        west = std::min(west, c.x);
        east = std::max(east, c.x);
    }
    return east - west >= 360.0;
}

void append_pieces(const geometry::PolygonRings& rings, std::vector<geometry::PolygonRings>& pieces) {
    if (goes_all_the_way_round(rings)) {
        pieces.push_back(rings);
        return;
    }
    geometry::Geometry cut = geometry::split_polygon(rings);
    if (auto* one = std::get_if<geometry::PolygonGeometry>(&cut.value())) {
        pieces.push_back(std::move(one->rings));
    } else if (auto* several = std::get_if<geometry::MultiPolygonGeometry>(&cut.value())) {
        for (geometry::PolygonRings& piece : several->polygons) pieces.push_back(std::move(piece));
    }
}

void cut_at_the_antimeridian(std::span<geometry::Geometry> copies) {
    for (geometry::Geometry& g : copies) {
        std::vector<geometry::PolygonRings> pieces;
        if (const auto* polygon = g.get_if<geometry::PolygonGeometry>()) {
            append_pieces(polygon->rings, pieces);
            if (pieces.size() == 1) {
                g = geometry::PolygonGeometry{std::move(pieces.front())};
                continue;
            }
        } else if (const auto* multi = g.get_if<geometry::MultiPolygonGeometry>()) {
            for (const geometry::PolygonRings& rings : multi->polygons) append_pieces(rings, pieces);
        } else {
            continue;  // not polygonal: the fold refuses it under the operation's name
        }
        g = geometry::MultiPolygonGeometry{std::move(pieces)};
    }
}

// Union folds through the overlay's own union; the others start from the
// first geometry (checked to be polygonal under the operation's name) and
// combine it with each next one in turn.
// `rings_shaped`: the copies are the checked geometries themselves (a
// planar CRS), so the overlay need not test their rings again.
gis::GisResult<geometry::Geometry> fold(std::span<const geometry::Geometry> copies, std::string_view operation,
                                        BooleanOp op, bool rings_shaped) {
    if (op == BooleanOp::Union) return to_gis_result(geometry::union_polygonal(copies, rings_shaped));
    // Empty is the empty set, an operand like a polygon; the check is on
    // the type alone, so the first operand is converted only once, below.
    if (copies.front().get_if<geometry::EmptyGeometry>() == nullptr) {
        auto checked = require_polygonal_geometry(copies.front(), operation);
        if (!checked.ok()) return gis::fail(std::move(checked).error());
    }
    if (copies.size() == 1) return copies.front();
    auto first = to_gis_result(geometry::exact_overlay(copies[0], copies[1], operation, op, rings_shaped));
    if (!first.ok()) return first;
    geometry::Geometry accumulator = std::move(first).value();
    for (std::size_t i = 2; i < copies.size(); ++i) {
        auto next = to_gis_result(geometry::exact_overlay(accumulator, copies[i], operation, op, rings_shaped));
        if (!next.ok()) return next;
        accumulator = std::move(next).value();
    }
    return accumulator;
}

// Up to this many positions in all, one sweep over each operand's rings
// together costs less than a sweep for each ring alone (each with its own
// set-up) and the box-pruned sweep between them; over longer rings the
// per-ring sweeps cost less.
constexpr std::size_t kOneSweepPositions = 16384;

// Whether fold() hands every polygon of the geometries (as planar copies)
// to an overlay that checks it as an operand (a union overlays its polygons
// once there are two of them, the other operations their operands once
// there are two), and they are few enough positions for that check to test
// their rings best.
bool rings_best_tested_by_the_overlay(std::span<const geometry::Geometry> copies, BooleanOp op) {
    std::size_t polygons = 0;
    std::size_t positions = 0;
    const auto count = [&](const geometry::PolygonRings& rings) {
        polygons += rings.empty() ? 0 : 1;
        for (const geometry::Ring& ring : rings) positions += ring.size();
    };
    for (const geometry::Geometry& g : copies) {
        if (const auto* polygon = g.get_if<geometry::PolygonGeometry>()) {
            count(polygon->rings);
        } else if (const auto* multi = g.get_if<geometry::MultiPolygonGeometry>()) {
            for (const geometry::PolygonRings& rings : multi->polygons) count(rings);
        }
    }
    if (positions > kOneSweepPositions) return false;
    return op == BooleanOp::Union ? polygons >= 2 : copies.size() >= 2;
}

// None for an empty result, else its GeoJSON value.
gis::GisResult<std::optional<json>> optional_value(const geometry::Geometry& output) {
    if (output.is_empty()) return std::optional<json>();
    auto value = to_gis_result(geometry::geometry_value(output));
    if (!value.ok()) return gis::fail(std::move(value).error());
    return std::optional<json>(std::move(value).value());
}

}  // namespace

gis::GisResult<NormalizedInput> normalize_union_input(const json& geometries) {
    if (geometries.is_array()) return normalize_array(geometries);
    const json* type = json_member(geometries, "type");
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "FeatureCollection") {
        const json* features = json_member(geometries, "features");
        if (features == nullptr || !features->is_array())
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: FeatureCollection requires a features array"));
        auto input = normalize_input(geometries, true);
        if (!input.ok()) return input;
        input.value().input_geometry_type = geometry::common_geometry_type(input.value().geometries);
        input.value().input_count = features->size();
        return input;
    }
    return gis::fail(gis::GisError::invalid_argument("invalid_argument: union_geometries requires a sequence of geometries"));
}

NormalizedInput plain_geometries_input(std::vector<geometry::Geometry> geometries) {
    NormalizedInput input;
    input.input_count = geometries.size();
    input.input_geometry_type = geometry::common_geometry_type(geometries);
    input.geometries = std::move(geometries);
    return input;
}

gis::GisResult<BooleanParts> boolean_geometry_parts(const json& geometries,
                                                   const std::optional<geo::crs::CrsSpec>& explicit_crs,
                                                   std::string_view operation, BooleanOp op) {
    auto normalized = normalize_union_input(geometries);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    return boolean_geometry_parts(std::move(normalized).value(), explicit_crs, operation, op);
}

gis::GisResult<BooleanParts> boolean_geometry_parts(NormalizedInput input,
                                                   const std::optional<geo::crs::CrsSpec>& explicit_crs,
                                                   std::string_view operation, BooleanOp op) {
    OperationRecord record;
    record.name = std::string(operation);
    record.crs = input.crs_metadata;
    if (input.input_count == 0) {
        record.input_geometry_type = "Empty";
        record.warnings.emplace_back("empty_input", std::string(operation) + " received no geometries",
                                     "geometries");
        return BooleanParts{geometry::Geometry(geometry::EmptyGeometry{}), operation_value(std::move(record))};
    }

    // An empty Polygon or MultiPolygon is the empty set, an operand like
    // any other; everything else must pass the structural check. Only
    // emptiness throughout is refused.
    // The geometries are copied for the check only when some are left out.
    const auto empty_polygonal = [](const geometry::Geometry& g) {
        return g.is_empty() && (g.get_if<geometry::EmptyGeometry>() != nullptr ||
                                g.get_if<geometry::PolygonGeometry>() != nullptr ||
                                g.get_if<geometry::MultiPolygonGeometry>() != nullptr);
    };
    std::vector<geometry::Geometry> checked;
    const bool all_checked = std::none_of(input.geometries.begin(), input.geometries.end(), empty_polygonal);
    if (!all_checked) {
        for (const geometry::Geometry& g : input.geometries)
            if (!empty_polygonal(g)) checked.push_back(g);
    }
    const bool structural = all_checked || !checked.empty() || input.geometries.size() == 1;
    const std::span<const geometry::Geometry> to_check =
        all_checked || checked.empty() ? std::span<const geometry::Geometry>(input.geometries)
                                       : std::span<const geometry::Geometry>(checked);
    // The rings' self-intersection test, a sweep over each ring, is what the
    // overlay's operand check can do in its one sweep over all of an
    // operand's rings, so it waits for that check wherever every polygon
    // meets it and that costs less. The whole structural check then runs
    // only to name a fault found: its message is the one every caller sees,
    // whichever test finds the fault first.
    const bool may_defer = structural && rings_best_tested_by_the_overlay(input.geometries, op);
    const auto whole_check = [&]() -> gis::GisResult<void> {
        if (!structural) return {};
        return validate_input_or_error(to_check);
    };
    if (structural && (!may_defer || !validate_input_without_self_intersection(to_check).ok())) {
        if (auto valid = whole_check(); !valid.ok()) return gis::fail(std::move(valid).error());
    }
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) {
        // A geometry error comes before any CRS error.
        if (may_defer) {
            if (auto valid = whole_check(); !valid.ok()) return gis::fail(std::move(valid).error());
        }
        return gis::fail(std::move(geographic).error());
    }
    record.crs = input.crs_metadata;
    // The copies cut at the antimeridian in EPSG:4326 are not the rings
    // checked.
    const bool deferred = may_defer && !geographic.value();
    if (may_defer && !deferred) {
        if (auto valid = whole_check(); !valid.ok()) return gis::fail(std::move(valid).error());
    }
    std::vector<geometry::Geometry> copies = dateline_normalized(input.geometries, geographic.value());
    if (geographic.value()) cut_at_the_antimeridian(copies);
    auto folded = fold(copies, operation, op, !geographic.value() && !deferred);
    if (!folded.ok()) {
        if (deferred) {
            if (auto valid = whole_check(); !valid.ok()) return gis::fail(std::move(valid).error());
        }
        return gis::fail(std::move(folded).error());
    }

    geometry::Geometry output = geometry::canonical_output(std::move(folded).value(), geographic.value());
    const std::string output_type(output.type_name());
    if (output_type != input.input_geometry_type) {
        record.warnings.emplace_back("geometry_type_changed",
                                     std::string(operation) + " output type changed from " +
                                         input.input_geometry_type + " to " + output_type,
                                     "geometry");
    }
    auto writable = to_gis_result(geometry::check_writable(output));
    if (!writable.ok()) return gis::fail(std::move(writable).error());

    record.input_geometry_type = input.input_geometry_type;
    record.output_geometry_type = output_type;
    record.input_count = input.input_count;
    // The union always reports its one result; the others report none once
    // nothing is left.
    record.output_count = op == BooleanOp::Union || !output.is_empty() ? 1 : 0;
    // One MultiPolygon unites its members: changed when that changes it.
    record.changed = input.input_count != 1 || output_type != input.input_geometry_type ||
                     (op == BooleanOp::Union && !(output == input.geometries.front()));
    return BooleanParts{std::move(output), operation_value(std::move(record))};
}

gis::GisResult<std::optional<json>> union_polygonal_geometry_values(std::span<const json> values,
                                                                    std::string_view operation, bool geographic) {
    std::vector<geometry::Geometry> firsts;
    firsts.reserve(values.size());
    for (const json& value : values) {
        auto first = first_polygonal_geometry(value, operation);
        if (!first.ok()) return gis::fail(std::move(first).error());
        firsts.push_back(std::move(first).value());
    }
    return union_polygonal_geometries(std::move(firsts), geographic);
}

gis::GisResult<std::optional<json>> union_polygonal_geometries(std::vector<geometry::Geometry> geometries,
                                                               bool geographic) {
    if (geometries.empty()) return std::optional<json>();
    if (geographic) {
        geometries = dateline_normalized(geometries, true);
        cut_at_the_antimeridian(geometries);
    }
    auto united = to_gis_result(geometry::union_polygonal(geometries, !geographic));
    if (!united.ok()) return gis::fail(std::move(united).error());
    return optional_value(geometry::canonical_output(std::move(united).value(), geographic));
}

gis::GisResult<std::optional<json>> intersect_polygonal_geometry_values_for_operation(const json& left,
                                                                                      const json& right,
                                                                                      std::string_view operation,
                                                                                      bool geographic) {
    auto left_geometry = first_polygonal_geometry(left, operation);
    if (!left_geometry.ok()) return gis::fail(std::move(left_geometry).error());
    auto right_geometry = first_polygonal_geometry(right, operation);
    if (!right_geometry.ok()) return gis::fail(std::move(right_geometry).error());
    return intersect_polygonal_geometries(left_geometry.value(), right_geometry.value(), operation, geographic);
}

gis::GisResult<geometry::Geometry> first_polygonal_geometry(const json& value, std::string_view operation) {
    auto input = normalize_input(value, false);
    if (!input.ok()) return gis::fail(std::move(input).error());
    std::vector<geometry::Geometry>& geometries = input.value().geometries;
    auto valid = validate_input_or_error(geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto polygonal = require_polygonal_geometry(geometries.front(), operation);
    if (!polygonal.ok()) return gis::fail(std::move(polygonal).error());
    return std::move(geometries.front());
}

gis::GisResult<std::optional<json>> intersect_polygonal_geometries(const geometry::Geometry& left,
                                                                   const geometry::Geometry& right,
                                                                   std::string_view operation, bool geographic) {
    const geometry::Geometry operands[] = {left, right};
    std::vector<geometry::Geometry> copies = dateline_normalized(operands, geographic);
    if (geographic) cut_at_the_antimeridian(copies);
    auto met = to_gis_result(geometry::exact_overlay(copies[0], copies[1], operation, BooleanOp::Intersection, !geographic));
    if (!met.ok()) return gis::fail(std::move(met).error());
    return optional_value(geometry::canonical_output(std::move(met).value(), geographic));
}

gis::GisResult<std::optional<json>> intersect_prepared_region(const geometry::Geometry& left,
                                                              const geometry::PreparedRegion& region,
                                                              std::string_view operation) {
    auto met = to_gis_result(region.intersection(left, operation, true));
    if (!met.ok()) return gis::fail(std::move(met).error());
    return optional_value(geometry::canonical_output(std::move(met).value(), false));
}

}  // namespace qv::geo::vector_geometry
