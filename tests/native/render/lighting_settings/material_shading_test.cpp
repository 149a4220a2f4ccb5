// Model names, the checks in their order with their value texts, the GPU
// record and the presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <ostream>

#include "render/lighting_settings/material_shading.hpp"

namespace qv::render::lighting_settings {
namespace {

// Turns each code from 0 to 12 into its name and back, so two models sharing a name, or a name
// missing from the lookup, would fail. A new model needs the loop bound raised to be covered.
TEST(BrdfModel, NamesRoundTripAndMatchExactly) {
    for (std::uint32_t code = 0; code <= 12; ++code) {
        const auto model = static_cast<BrdfModel>(code);
        EXPECT_EQ(brdf_model_from_name(brdf_model_name(model)), model) << code;
    }
    EXPECT_EQ(brdf_model_from_name("CookTorranceGgx"), BrdfModel::CookTorranceGgx);
    EXPECT_EQ(brdf_model_from_name("Hair"), BrdfModel::Hair);
    // Matching is exact: case is not folded, spaces are not trimmed, and an unknown or empty name
    // gives nullopt instead of a default model.
    EXPECT_EQ(brdf_model_from_name("lambert"), std::nullopt);
    EXPECT_EQ(brdf_model_from_name(" Lambert"), std::nullopt);
    EXPECT_EQ(brdf_model_from_name(""), std::nullopt);
}

// One run of the checks: change edits a default shading, and error is the full message expected
// from it. The name labels the test.
struct CheckCase {
    const char* name;
    std::function<void(PyMaterialShading&)> change;
    const char* error;  // nullptr: accepted
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class MaterialShadingChecks : public ::testing::TestWithParam<CheckCase> {};

// Starts from the defaults, applies the change and converts. The checks run inside to_gpu, so a
// shading that fails them yields no record at all.
TEST_P(MaterialShadingChecks, FirstFailureInOrder) {
    PyMaterialShading shading;
    GetParam().change(shading);
    const auto record = shading.to_gpu();
    if (GetParam().error) {
        ASSERT_FALSE(record.ok());
        EXPECT_EQ(record.error().message(), GetParam().error);
    } else {
        EXPECT_TRUE(record.ok()) << record.error().message();
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// Every ordered comparison with NaN is false, so a check written as "below 0 or above 1" would let
// it through. The roughness_nan case requires a refusal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The case name becomes the suffix of the test name, so it must be unique and hold only letters,
// digits and underscores. The messages fix the number format too: 2.0 prints as 2, 1.1 as 1.1,
// infinity as inf and not-a-number as NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialShadingChecks,
    ::testing::Values(
        CheckCase{"defaults", [](PyMaterialShading&) {}, nullptr},
        CheckCase{"lower_case_name", [](PyMaterialShading& s) { s.brdf = "lambert"; }, "Unknown BRDF model: lambert"},
        CheckCase{"empty_name", [](PyMaterialShading& s) { s.brdf = ""; }, "Unknown BRDF model: "},
        CheckCase{"name_before_values",
                  [](PyMaterialShading& s) {
                      // Both the name and the roughness are wrong, and the name must be the one
                      // reported.
                      s.brdf = "Glass";
                      s.roughness = 2.0f;
                  },
                  "Unknown BRDF model: Glass"},
        CheckCase{"roughness_fraction", [](PyMaterialShading& s) { s.roughness = 1.5f; },
                  "roughness must be in [0,1], got 1.5"},
        CheckCase{"roughness_whole", [](PyMaterialShading& s) { s.roughness = 2.0f; },
                  "roughness must be in [0,1], got 2"},
        CheckCase{"roughness_infinite", [](PyMaterialShading& s) { s.roughness = kInf; },
                  "roughness must be in [0,1], got inf"},
        CheckCase{"roughness_nan", [](PyMaterialShading& s) { s.roughness = kNaN; },
                  "roughness must be in [0,1], got NaN"},
        CheckCase{"roughness_before_metallic",
                  [](PyMaterialShading& s) {
                      // Roughness is reported ahead of metallic, although the GPU record lists
                      // metallic first.
                      s.roughness = 2.0f;
                      s.metallic = 3.0f;
                  },
                  "roughness must be in [0,1], got 2"},
        CheckCase{"metallic", [](PyMaterialShading& s) { s.metallic = -0.25f; },
                  "metallic must be in [0,1], got -0.25"},
        CheckCase{"sheen", [](PyMaterialShading& s) { s.sheen = 1.1f; }, "sheen must be in [0,1], got 1.1"},
        CheckCase{"clearcoat", [](PyMaterialShading& s) { s.clearcoat = 4.0f; },
                  "clearcoat must be in [0,1], got 4"},
        CheckCase{"subsurface", [](PyMaterialShading& s) { s.subsurface = -1.0f; },
                  "subsurface must be in [0,1], got -1"},
        CheckCase{"anisotropy", [](PyMaterialShading& s) { s.anisotropy = -1.5f; },
                  "anisotropy must be in [-1,1], got -1.5"},
        CheckCase{"bounds_inclusive",
                  [](PyMaterialShading& s) {
                      // Both ends of the ranges are legal. Anisotropy alone reaches down to -1;
                      // the other values stop at 0.
                      s.roughness = 1.0f;
                      s.metallic = 0.0f;
                      s.sheen = 1.0f;
                      s.anisotropy = -1.0f;
                  },
                  nullptr},
        CheckCase{"anisotropy_upper_bound", [](PyMaterialShading& s) { s.anisotropy = 1.0f; }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The values are all different and exact in binary, so they compare with EXPECT_EQ and two swapped
// fields cannot go unnoticed.
TEST(MaterialShading, GpuRecordCarriesCodeAndValuesInOrder) {
    PyMaterialShading shading;
    shading.brdf = "Ward";
    shading.metallic = 0.25f;
    shading.roughness = 0.75f;
    shading.sheen = 0.125f;
    shading.clearcoat = 0.5f;
    shading.subsurface = 0.0625f;
    shading.anisotropy = -0.5f;
    const auto record = shading.to_gpu();
    ASSERT_TRUE(record.ok());
    // The name is replaced by its numeric code, and Ward is 8. Renumbering the enum would change
    // what a shader reads.
    EXPECT_EQ(record->brdf, 8u);
    EXPECT_EQ(record->metallic, 0.25f);
    EXPECT_EQ(record->roughness, 0.75f);
    EXPECT_EQ(record->sheen, 0.125f);
    EXPECT_EQ(record->clearcoat, 0.5f);
    EXPECT_EQ(record->subsurface, 0.0625f);
    EXPECT_EQ(record->anisotropy, -0.5f);
    EXPECT_EQ(record->reserved, 0u);
    // The code and five floats precede this field, six members of four bytes: 6 * 4 = 24.
    // Inserting or widening a member would move it.
    EXPECT_EQ(offsetof(ShadingParamsGPU, anisotropy), 24u);
}

// Each preset returns a result and not a bare value, because its arguments go through the same
// checks as a shading filled in by hand.
TEST(MaterialShading, PresetsFillTheRestWithZeroAndCheck) {
    const auto lambert = PyMaterialShading::lambert(0.3f);
    ASSERT_TRUE(lambert.ok());
    EXPECT_EQ(lambert->brdf, "Lambert");
    EXPECT_EQ(lambert->roughness, 0.3f);
    EXPECT_EQ(lambert->metallic + lambert->sheen + lambert->clearcoat + lambert->subsurface + lambert->anisotropy,
              0.0f);

    const auto phong = PyMaterialShading::phong(0.2f, 0.9f);
    ASSERT_TRUE(phong.ok());
    EXPECT_EQ(phong->brdf, "Phong");
    // The second argument is the metallic value, following the roughness.
    EXPECT_EQ(phong->metallic, 0.9f);

    // Five different arguments show where each one lands; the last goes to subsurface. Anisotropy
    // is not among them and stays 0.
    const auto disney = PyMaterialShading::disney(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    ASSERT_TRUE(disney.ok());
    EXPECT_EQ(disney->brdf, "DisneyPrincipled");
    EXPECT_EQ(disney->subsurface, 0.5f);
    EXPECT_EQ(disney->anisotropy, 0.0f);

    const auto ward = PyMaterialShading::anisotropic("Ward", 0.4f, 0.8f);
    ASSERT_TRUE(ward.ok());
    EXPECT_EQ(ward->brdf, "Ward");
    EXPECT_EQ(ward->anisotropy, 0.8f);
    EXPECT_EQ(ward->metallic, 0.0f);

    // The model arrives as text here, so this preset can fail on the name as well as on a value.
    const auto unknown = PyMaterialShading::anisotropic("Velvet", 0.4f, 0.8f);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown BRDF model: Velvet");
    // An out-of-range argument is refused and not clamped to 1.
    const auto rough = PyMaterialShading::lambert(1.5f);
    ASSERT_FALSE(rough.ok());
    EXPECT_EQ(rough.error().message(), "roughness must be in [0,1], got 1.5");
}

}  // namespace
}  // namespace qv::render::lighting_settings
