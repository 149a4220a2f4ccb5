#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"

namespace qv::terrain::globe_scene {
namespace {

using terrain::clipmap::IndirectDrawTemplate;

constexpr std::uint32_t kCapacity = 4;
constexpr std::uint32_t kLods = 2;

// A selection readback the GPU would write, built field by field.
struct CraftedSelection {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(selection_readback_bytes(kCapacity), 0);
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates;

    CraftedSelection() {
        for (std::uint32_t t = 0; t < kCapacity; ++t)
            for (std::uint32_t l = 0; l < kLods; ++l) templates.push_back({6, 12 * t + 6 * l, 0, t});
    }
    void put_u32(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void put_f32(std::size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    static std::size_t args_at(std::uint32_t h) { return 16 + 56 * kCapacity + 20 * h; }
    static std::size_t instance_at(std::uint32_t h) { return 16 + 76 * kCapacity + 80 * h; }

    // Draw h as the selector writes it for tile t at level l.
    void draw(std::uint32_t h, std::uint32_t t, std::uint32_t l) {
        put_u32(0, std::max(h + 1, static_cast<std::uint32_t>(bytes[0])));
        put_u32(16 + 56 * h, t);
        put_u32(16 + 56 * h + 28, l);
        const auto& tmpl = templates[t * kLods + l];
        put_u32(args_at(h), tmpl.index_count);
        put_u32(args_at(h) + 4, 1);
        put_u32(args_at(h) + 8, tmpl.first_index);
        put_u32(args_at(h) + 12, static_cast<std::uint32_t>(tmpl.base_vertex));
        put_u32(args_at(h) + 16, h);
        for (int i = 0; i < 4; ++i) put_f32(instance_at(h) + 4 * (5 * i), 1.0f);
        put_u32(instance_at(h) + 64, t);
        put_u32(instance_at(h) + 68, l);
    }
    auto decode() const { return decode_exact_selection(bytes, kCapacity, kLods, templates); }
};

struct DecodeCase {
    const char* name;
    std::function<void(CraftedSelection&)> craft;
    const char* message;  // nullptr: decodes
};

TEST(ExactSelection, DecodeRefusals) {
    const char* kCount = "RIDEV exact indirect selection count is empty/out of range";
    const char* kRange = "RIDEV exact indirect tile/LOD is out of range";
    const char* kArgs = "RIDEV indirect arguments do not match selected template";
    const char* kIdentity = "RIDEV metric probe requires bitwise-identity selected instance transforms";
    const std::vector<DecodeCase> cases = {
        {"two draws", [](CraftedSelection& s) { s.draw(0, 2, 1); s.draw(1, 0, 0); }, nullptr},
        {"count 0", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(0, 0); }, kCount},
        {"count capacity + 1", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(0, kCapacity + 1); }, kCount},
        {"tile out of range", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(16, kCapacity); }, kRange},
        {"LOD out of range", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(16 + 28, kLods); }, kRange},
        {"instance count 2", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(CraftedSelection::args_at(0) + 4, 2); }, kArgs},
        {"other first index", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(CraftedSelection::args_at(0) + 8, 0); }, kArgs},
        {"other base vertex", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(CraftedSelection::args_at(0) + 12, 1); }, kArgs},
        {"first instance 0", [](CraftedSelection& s) { s.draw(0, 2, 1); s.draw(1, 1, 0); s.put_u32(CraftedSelection::args_at(1) + 16, 0); }, nullptr},
        {"first instance elsewhere", [](CraftedSelection& s) { s.draw(0, 2, 1); s.draw(1, 1, 0); s.put_u32(CraftedSelection::args_at(1) + 16, 3); },
         "RIDEV indirect first-instance provenance is invalid"},
        {"instance tile differs", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_u32(CraftedSelection::instance_at(0) + 64, 1); },
         "RIDEV draw instance does not match selected tile/LOD"},
        {"negative zero", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_f32(CraftedSelection::instance_at(0) + 4, -0.0f); }, nullptr},
        {"NaN in transform", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_f32(CraftedSelection::instance_at(0) + 4, NAN); }, kIdentity},
        {"NaN on diagonal", [](CraftedSelection& s) { s.draw(0, 2, 1); s.put_f32(CraftedSelection::instance_at(0) + 60, NAN); }, kIdentity},
        {"duplicate tile and LOD", [](CraftedSelection& s) { s.draw(0, 3, 1); s.draw(1, 0, 0); s.draw(2, 3, 1); },
         "RIDEV exact indirect selection contains duplicate tile/LOD identity (3, 1)"},
        {"short readback", [](CraftedSelection& s) { s.draw(0, 2, 1); s.bytes.pop_back(); },
         "RIDEV exact indirect selection readback is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedSelection s;
        c.craft(s);
        const auto decoded = s.decode();
        if (c.message == nullptr) {
            EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), c.message);
        }
    }
}

TEST(ExactSelection, DrawsComeInCanonicalOrderAndOneDrawAsRead) {
    CraftedSelection s;
    s.draw(0, 3, 0);
    s.draw(1, 1, 1);
    s.draw(2, 1, 0);
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const std::vector<SelectedDraw> expected = {{1, 0, 12, 6, 0}, {1, 1, 18, 6, 0}, {3, 0, 36, 6, 0}};
    EXPECT_EQ(*decoded, expected);

    CraftedSelection one;
    one.draw(0, 2, 1);
    const auto single = one.decode();
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(*single, (std::vector<SelectedDraw>{{2, 1, 30, 6, 0}}));
}

// The selector names each record's tile by the record id its input slot
// carries (tile and culling cell packed), not by the slot: the draws come
// back by slot.
TEST(ExactSelection, RecordIdsNameTheirSlots) {
    const std::vector<std::uint32_t> ids = {1025, 2048, 3072, 7};
    struct IdCase {
        const char* name;
        std::uint32_t record_id, instance_id;
        const char* message;  // nullptr: decodes to slot 2, LOD 1
    };
    const std::vector<IdCase> cases = {
        {"the id of slot 2", 3072, 3072, nullptr},
        {"an id no slot has", 3073, 3073, "RIDEV exact indirect tile/LOD is out of range"},
        {"the slot instead of its id", 2, 2, "RIDEV exact indirect tile/LOD is out of range"},
        {"the instance names the slot", 3072, 2, "RIDEV draw instance does not match selected tile/LOD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedSelection s;
        s.draw(0, 2, 1);
        s.put_u32(16, c.record_id);
        s.put_u32(CraftedSelection::instance_at(0) + 64, c.instance_id);
        const auto decoded = decode_exact_selection(s.bytes, kCapacity, kLods, s.templates, ids);
        if (c.message == nullptr) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(*decoded, (std::vector<SelectedDraw>{{2, 1, 30, 6, 0}}));
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), c.message);
        }
    }
}

TEST(ExactSelection, VertexSetFromSpans) {
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 3, 5, 6, 7};
    // Vertices listed by several indices count once; base_vertex shifts a span.
    const std::vector<SelectedDraw> draws = {{0, 0, 0, 6, 0}, {1, 0, 6, 3, -4}};
    const auto set = exact_selected_vertex_indices(indices, 8, draws);
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(*set, (SelectedVertexSet{0, 1, 2, 3}));

    struct Refusal { std::vector<SelectedDraw> draws; std::uint32_t vertex_count; const char* message; };
    const std::vector<Refusal> refusals = {
        {{}, 8, "RIDEV exact selected vertex set is empty"},
        {{{0, 0, 0, 0, 0}}, 8, "RIDEV exact selected vertex set is empty"},
        {{{0, 0, 4, 6, 0}}, 8, "RIDEV selected index span is out of range"},
        {{{0, 0, 0xFFFFFFFFu, 2, 0}}, 8, "RIDEV selected index span is out of range"},
        {{{0, 0, 0, 3, -1}}, 8, "RIDEV selected index resolves outside the submitted vertex buffer"},
        {{{0, 0, 6, 3, 0}}, 7, "RIDEV selected index resolves outside the submitted vertex buffer"},
    };
    for (const auto& r : refusals) {
        const auto refused = exact_selected_vertex_indices(indices, r.vertex_count, r.draws);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), r.message);
    }
    EXPECT_EQ(require_selected_jitter_samples(31).error(),
              "RIDEV exact selected set has only 31 vertices; at least 32 required");
    EXPECT_TRUE(require_selected_jitter_samples(32).ok());
}

// Two frames drawing 40 vertices of one span, as the probe would see them.
struct FramePair {
    std::vector<std::uint32_t> indices;
    std::vector<SelectedDraw> draws_a{{0, 0, 0, 40, 0}}, draws_b{{0, 0, 0, 40, 0}};
    std::vector<TopologyKey> keys_a, keys_b;
    std::vector<std::array<double, 2>> uv_a, uv_b;
    std::vector<std::uint32_t> indices_b;
    FramePair() {
        for (std::uint32_t i = 0; i < 40; ++i) {
            indices.push_back(i);
            keys_a.push_back({i, i / 10, i % 10 == 9});
            uv_a.push_back({i / 64.0, 0.25});
        }
        indices_b = indices;
        keys_b = keys_a;
        uv_b = uv_a;
    }
    auto check(std::uint64_t provenance_b = 2) const {
        return check_cross_frame_selection({1, draws_a, indices, 40, keys_a, uv_a},
                                           {provenance_b, draws_b, indices_b, 40, keys_b, uv_b});
    }
};

TEST(ExactSelection, CrossFrameChecks) {
    struct Case { const char* name; std::function<void(FramePair&)> change; std::uint64_t provenance_b; const char* message; };
    const std::vector<Case> cases = {
        {"same", [](FramePair&) {}, 2, nullptr},
        {"one provenance", [](FramePair&) {}, 1, "RIDEV two submitted selections reused one provenance"},
        {"changed list", [](FramePair& f) { f.draws_b[0].lod = 1; }, 2, "RIDEV selected indirect LOD set changed across 2 mm probe"},
        {"longer list", [](FramePair& f) { f.draws_b.push_back({1, 0, 0, 1, 0}); }, 2,
         "RIDEV selected indirect LOD set changed across 2 mm probe"},
        {"changed set", [](FramePair& f) { f.indices_b[5] = 6; }, 2,
         "RIDEV exact selected vertex identities changed across the 2 mm probe"},
        {"31 vertices", [](FramePair& f) { f.draws_a[0].index_count = f.draws_b[0].index_count = 31; }, 2,
         "RIDEV exact selected set has only 31 vertices; at least 32 required"},
        {"changed ring", [](FramePair& f) { f.keys_b[7].ring = 5; }, 2, "RIDEV selected topology key changed at vertex 7"},
        {"changed skirt flag", [](FramePair& f) { f.keys_b[7].skirt = true; }, 2, "RIDEV selected topology key changed at vertex 7"},
        {"missing key", [](FramePair& f) { f.keys_b.resize(20); }, 2, "RIDEV selected topology key changed at vertex 20"},
        {"uv 1e-7 apart", [](FramePair& f) { f.uv_a[7] = {0.0, 0.25}; f.uv_b[7] = {1e-7, 0.25}; }, 2, nullptr},
        {"uv 1.1e-7 apart", [](FramePair& f) { f.uv_a[7] = {0.5, 0.0}; f.uv_b[7] = {0.5, 1.1e-7}; }, 2, "RIDEV selected UV identity changed at vertex 7"},
        {"uv diagonal", [](FramePair& f) { f.uv_b[7][0] += 0.8e-7; f.uv_b[7][1] += 0.8e-7; }, 2,
         "RIDEV selected UV identity changed at vertex 7"},
        {"uv NaN", [](FramePair& f) { f.uv_b[7][0] = NAN; }, 2, "RIDEV selected UV identity changed at vertex 7"},
        {"uv list short", [](FramePair& f) { f.uv_a.resize(30); }, 2, "RIDEV selected UV identity 30 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramePair f;
        c.change(f);
        const auto checked = f.check(c.provenance_b);
        if (c.message == nullptr) {
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_EQ(checked->size(), 40u);
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), c.message);
        }
    }
}

TEST(ExactSelection, WorldIdentityBounds) {
    const Vec3d p{1.5, 1.5, 1.5};
    EXPECT_EQ(f32_spacing(1.5), 1.1920928955078125e-7);
    EXPECT_EQ(f32_spacing(1e-40), std::ldexp(1.0, -149));
    EXPECT_EQ(f32_spacing(-2.0), std::ldexp(1.0, -22));
    EXPECT_DOUBLE_EQ(paired_f32_quantum(p, p) + 1e-6, 1.2064765462361427e-6);

    const Vec3d moved{1.5 + 1.0e-6, 1.5, 1.5};
    const auto passed = canonical_selected_world_identity(p, moved, p, p, p, p, p, p);
    ASSERT_TRUE(passed.ok()) << passed.error();
    EXPECT_EQ(*passed, (Vec3d{1.5 + 0.5e-6, 1.5, 1.5}));

    const Vec3d far{1.5 + 1.3e-6, 1.5, 1.5};
    const auto failed = canonical_selected_world_identity(p, far, p, p, p, p, p, p);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(),
              "selected ECEF identity drift 0.000001300 m exceeds quantization bound 0.000001206 m; "
              "local_a=(1.5, 1.5, 1.5), local_b=(1.5, 1.5, 1.5), world_a=(1.5, 1.5, 1.5), world_b=(1.5000013, 1.5, 1.5)");

    const Vec3d nan{1.5, NAN, 1.5};
    EXPECT_EQ(canonical_selected_world_identity(p, p, p, p, p, p, nan, p).error(), "selected world identity is non-finite");
    const Vec3d inf{INFINITY, 1.5, 1.5};
    EXPECT_EQ(canonical_selected_world_identity(p, p, p, p, inf, p, p, p).error(), "selected world identity is non-finite");

    const Vec3d base_moved{1.5, 1.5, 1.5 + 2e-6};
    EXPECT_EQ(canonical_selected_world_identity(p, p, p, p, p, p, p, base_moved).error(),
              "stored base ECEF drift 0.000002000 m exceeds quantization bound 0.000001206 m");
    // Local positions so far out that their f32 spacing alone reaches half the probe step.
    const Vec3d huge{16777216.0, 0.0, 0.0};
    EXPECT_EQ(canonical_selected_world_identity(p, p, huge, huge, p, p, p, p).error(),
              "selected local-coordinate quantization bound 2.000001000 m is not below half the 2 mm probe");
}

}  // namespace
}  // namespace qv::terrain::globe_scene
