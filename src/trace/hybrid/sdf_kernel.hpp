// SDF scenes compiled into the hybrid kernel. The kernel does not interpret
// an uploaded CSG tree: a checked scene becomes WGSL constants (whether SDF
// geometry is on, and the box that encloses it) and a straight-line body of
// `hybrid_sdf_evaluate`, spliced over four declarations each kernel text
// carries exactly once. The default kernel keeps those declarations, so it
// traces no SDF geometry.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/sdf/sdf_primitive.hpp"
#include "mesh/sdf/sdf_scene.hpp"

namespace qv::trace::hybrid::sdf_scene {

// The declarations an SDF scene replaces (the last inside
// `hybrid_sdf_evaluate`).
inline constexpr std::string_view kEnabledPlaceholder = "const HYBRID_SDF_ENABLED: bool = false;";
inline constexpr std::string_view kMinPlaceholder = "const HYBRID_SDF_MIN: vec3<f32> = vec3<f32>(0.0);";
inline constexpr std::string_view kMaxPlaceholder = "const HYBRID_SDF_MAX: vec3<f32> = vec3<f32>(0.0);";
inline constexpr std::string_view kBodyPlaceholder = "    return CsgResult(1e30, 0u);";

// A Render error with the message.
Error err(std::string_view message);

// The shortest decimal mantissa that reads back to the same f32, "e" and
// the exponent without sign or leading zeros: 1.0 "1e0", 0.5 "5e-1",
// 150.0 "1.5e2". Finite values only (the compilation checks them first).
std::string exponent_form(float value);

// The WGSL constructor of one primitive; a plane is written with a unit
// normal and its distance scaled to match.
std::string emit_primitive(const mesh::sdf::SdfPrimitive& primitive);

// The text with the one occurrence of the placeholder replaced; no or
// several occurrences fail with the quoted placeholder.
Result<std::string> replace_once(std::string_view source, std::string_view placeholder,
                                 std::string_view replacement);

// What the compilation makes of a scene: the enclosing box of its root and
// the evaluation body.
struct CompiledSdf {
    mesh::sdf::Vec3 min;
    mesh::sdf::Vec3 max;
    std::string body;
};

// Checks the scene (primitives, then nodes, then bounds) and compiles it.
// Every failure is a Render error naming the offending primitive or node.
Result<CompiledSdf> compile(const mesh::sdf::SdfScene& scene);

// The kernel source with the scene compiled in.
Result<std::string> specialize_kernel(std::string_view kernel_source, const mesh::sdf::SdfScene& scene);

}  // namespace qv::trace::hybrid::sdf_scene
