// The host records against the kernels' declarations: the WGSL layout of
// each struct computed from the shader text, and a round trip in which a
// test kernel writes every field of every record at its WGSL offset and
// the host reads each back at its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/host_block_layout.hpp"
#include "support/wgsl_layout.hpp"
#include "trace/mesh_atlas/records.hpp"
#include "trace/restir/types.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::testing {
namespace {

// Compares host structs with the shader structs they mirror, mostly from one table that
// record_cases builds: for each record its shader name, source text, two sizes and a list of leaf
// fields. The layout test holds the host offsets against a layout computed from the source. The
// GPU test turns the same table into one kernel per record and decodes the bytes it wrote. The
// kernel text and the host check both take their values from marker, so they agree without passing
// data between them. Fields must be listed in the shader struct's member order.
enum class Word { F32, U32, Atomic };

// One leaf of a record. The name is a borrowed pointer: most point at string literals, but the
// nested paths of Reservoir point into a static vector inside record_cases.
struct Field {
    const char* wgsl;  // the member's path in the WGSL struct
    // In bytes from the start of the host record. Component c is read at host_offset + 4 * c, so
    // the components of a field must be consecutive 4-byte words on the host.
    std::size_t host_offset;
    // Picks the literal's suffix, the form of the store in the kernel and how the host compares
    // the word it reads back.
    Word word;
    int components;  // 1 for a scalar, n for vecn, 16 for a mat4x4
};

// The name doubles as the element type of the test kernel's output array, so it must be spelled
// exactly as in the shader. The text is only a view: the source it points at has to outlive the
// table.
struct RecordCase {
    const char* name;        // the WGSL struct
    std::string_view text;   // the library text declaring it
    std::size_t host_size;   // what the host allocates per record
    std::size_t wgsl_size;   // what the struct spans
    std::vector<Field> fields;
};

// Keeps the table rows short. The records have to stay standard-layout types, for which offsetof
// is guaranteed to work.
#define AT(T, member) offsetof(T, member)
#define SUB(T, member, U, sub) (offsetof(T, member) + offsetof(U, sub))

// Builds the whole table anew on each call. Calling it again refills the static paths that the
// Reservoir fields point into, so finish with one table before asking for the next. The index of a
// record in the result goes into marker, which is harmless to reorder because both sides of the
// round trip use the same index.
std::vector<RecordCase> record_cases() {
    using restir::AliasEntry;
    using restir::LightSample;
    using restir::Reservoir;
    using F = Word;
    // A vec3f is aligned to 16 bytes but spans 12, so the scalar listed after each camera vector
    // fills its fourth word: cam_origin at 16 is followed by cam_fov_y at 28. Counting on this
    // way, cam_forward lands at 64, seed_hi at 76 and sensor_rect at 112, which ends the struct at
    // 128.
    const std::vector<Field> uniforms = {
        {"width", AT(wavefront::Uniforms, width), F::U32, 1},         {"height", AT(wavefront::Uniforms, height), F::U32, 1},
        {"frame_index", AT(wavefront::Uniforms, frame_index), F::U32, 1}, {"spp", AT(wavefront::Uniforms, spp), F::U32, 1},
        {"cam_origin", AT(wavefront::Uniforms, cam_origin), F::F32, 3}, {"cam_fov_y", AT(wavefront::Uniforms, cam_fov_y), F::F32, 1},
        {"cam_right", AT(wavefront::Uniforms, cam_right), F::F32, 3},   {"cam_aspect", AT(wavefront::Uniforms, cam_aspect), F::F32, 1},
        {"cam_up", AT(wavefront::Uniforms, cam_up), F::F32, 3},         {"cam_exposure", AT(wavefront::Uniforms, cam_exposure), F::F32, 1},
        {"cam_forward", AT(wavefront::Uniforms, cam_forward), F::F32, 3}, {"seed_hi", AT(wavefront::Uniforms, seed_hi), F::U32, 1},
        {"seed_lo", AT(wavefront::Uniforms, seed_lo), F::U32, 1},
        {"camera_model", AT(wavefront::Uniforms, camera_model), F::U32, 1},
        {"full_width", AT(wavefront::Uniforms, full_width), F::U32, 1},
        {"full_height", AT(wavefront::Uniforms, full_height), F::U32, 1},
        {"pixel_offset_x", AT(wavefront::Uniforms, pixel_offset_x), F::U32, 1},
        {"pixel_offset_y", AT(wavefront::Uniforms, pixel_offset_y), F::U32, 1},
        {"ortho_half_height", AT(wavefront::Uniforms, ortho_half_height), F::F32, 1},
        {"camera_flags", AT(wavefront::Uniforms, camera_flags), F::U32, 1},
        {"sensor_rect", AT(wavefront::Uniforms, sensor_rect), F::F32, 4},
    };
    // Kept apart from the table because it serves twice, as LightSample itself and as the nested
    // member of Reservoir. The light_type at 32 is followed by params at 48, not 36, since a vec3
    // starts on a 16-byte boundary; the struct ends at 60 and rounds up to 64.
    const std::vector<Field> light_sample = {
        {"position", AT(LightSample, position), F::F32, 3}, {"light_index", AT(LightSample, light_index), F::U32, 1},
        {"direction", AT(LightSample, direction), F::F32, 3}, {"intensity", AT(LightSample, intensity), F::F32, 1},
        {"light_type", AT(LightSample, light_type), F::U32, 1}, {"params", AT(LightSample, params), F::F32, 3}};
    std::vector<Field> reservoir;
    // Rebases each leaf from LightSample to Reservoir by adding the offset of the nested member.
    // The names stay null here and are filled in once their strings exist.
    for (const Field& f : light_sample)
        reservoir.push_back({nullptr, AT(Reservoir, sample) + f.host_offset, f.word, f.components});
    // Static because Field stores a bare pointer: local strings would be destroyed on return and
    // leave the paths dangling.
    static std::vector<std::string> sample_paths;
    // The vector survives between calls, so without this it would grow by another six paths each
    // time.
    sample_paths.clear();
    for (const Field& f : light_sample) sample_paths.push_back(std::string("sample.") + f.wgsl);
    // A separate loop, run after the last push_back. Growing the vector moves its strings, and a
    // short one such as "sample.params" usually keeps its characters inside the string object, so
    // a pointer taken earlier could go stale.
    for (std::size_t i = 0; i < light_sample.size(); ++i) reservoir[i].wgsl = sample_paths[i].c_str();
    // The scalars after the nested sample, which spans 64 bytes: w_sum at 64, m at 68, weight at
    // 72 and target_pdf at 76, for 80 in all.
    for (const Field& f : std::vector<Field>{{"w_sum", AT(Reservoir, w_sum), F::F32, 1},
                                             {"m", AT(Reservoir, m), F::U32, 1},
                                             {"weight", AT(Reservoir, weight), F::F32, 1},
                                             {"target_pdf", AT(Reservoir, target_pdf), F::F32, 1}})
        reservoir.push_back(f);

    // Declares each record of the table but Uniforms, whose struct comes from the frame block
    // below.
    const std::string_view records = shaders::required_text(wavefront::kRecordsPath);
    // Returned as a string of its own, so it is kept static for the view in the Uniforms row to
    // stay valid after this function returns.
    static const std::string wavefront_block = shaders::wavefront_frame_block();
    // Gaps that the shader leaves unnamed are not listed, because the layout test also compares
    // the number of members. In Hit, mat at 48 is followed by throughput at 64 with nothing
    // between them. Padding that the shader does name is listed with the shader's type: the _pad1
    // of ShadowRay is one three-component vector, so it starts at 64 rather than 52, while
    // HairSegment names three separate scalars and its host array is split into steps of 4 bytes
    // to match.
    return {
        {"Uniforms", wavefront_block, sizeof(wavefront::Uniforms), 128, uniforms},
        {"QueueHeader", records, sizeof(wavefront::QueueHeader), 16,
         {{"in_count", AT(wavefront::QueueHeader, in_count), F::Atomic, 1}, {"out_count", AT(wavefront::QueueHeader, out_count), F::Atomic, 1},
          {"capacity", AT(wavefront::QueueHeader, capacity), F::U32, 1}, {"_pad", AT(wavefront::QueueHeader, pad), F::U32, 1}}},
        {"Ray", records, sizeof(wavefront::Ray), 64,
         {{"o", AT(wavefront::Ray, o), F::F32, 3}, {"tmin", AT(wavefront::Ray, tmin), F::F32, 1}, {"d", AT(wavefront::Ray, d), F::F32, 3},
          {"tmax", AT(wavefront::Ray, tmax), F::F32, 1}, {"throughput", AT(wavefront::Ray, throughput), F::F32, 3},
          {"pdf", AT(wavefront::Ray, pdf), F::F32, 1}, {"pixel", AT(wavefront::Ray, pixel), F::U32, 1}, {"depth", AT(wavefront::Ray, depth), F::U32, 1},
          {"rng_hi", AT(wavefront::Ray, rng_hi), F::U32, 1}, {"rng_lo", AT(wavefront::Ray, rng_lo), F::U32, 1}}},
        {"Hit", records, sizeof(wavefront::Hit), 112,
         {{"p", AT(wavefront::Hit, p), F::F32, 3}, {"t", AT(wavefront::Hit, t), F::F32, 1}, {"n", AT(wavefront::Hit, n), F::F32, 3},
          {"wo", AT(wavefront::Hit, wo), F::F32, 3}, {"_pad_wo", AT(wavefront::Hit, pad_wo), F::F32, 1}, {"mat", AT(wavefront::Hit, mat), F::U32, 1},
          {"throughput", AT(wavefront::Hit, throughput), F::F32, 3}, {"pdf", AT(wavefront::Hit, pdf), F::F32, 1},
          {"pixel", AT(wavefront::Hit, pixel), F::U32, 1}, {"depth", AT(wavefront::Hit, depth), F::U32, 1},
          {"rng_hi", AT(wavefront::Hit, rng_hi), F::U32, 1}, {"rng_lo", AT(wavefront::Hit, rng_lo), F::U32, 1},
          {"tangent", AT(wavefront::Hit, tangent), F::F32, 3}, {"flags", AT(wavefront::Hit, flags), F::U32, 1}}},
        {"ShadowRay", records, sizeof(wavefront::ShadowRay), 80,
         {{"o", AT(wavefront::ShadowRay, o), F::F32, 3}, {"tmin", AT(wavefront::ShadowRay, tmin), F::F32, 1},
          {"d", AT(wavefront::ShadowRay, d), F::F32, 3}, {"tmax", AT(wavefront::ShadowRay, tmax), F::F32, 1},
          {"contrib", AT(wavefront::ShadowRay, contrib), F::F32, 3}, {"_pad0", AT(wavefront::ShadowRay, pad0), F::F32, 1},
          {"pixel", AT(wavefront::ShadowRay, pixel), F::U32, 1}, {"_pad1", AT(wavefront::ShadowRay, pad1), F::U32, 3}}},
        {"Sphere", records, sizeof(wavefront::Sphere), 80,
         {{"center", AT(wavefront::Sphere, center), F::F32, 3}, {"radius", AT(wavefront::Sphere, radius), F::F32, 1},
          {"albedo", AT(wavefront::Sphere, albedo), F::F32, 3}, {"metallic", AT(wavefront::Sphere, metallic), F::F32, 1},
          {"roughness", AT(wavefront::Sphere, roughness), F::F32, 1}, {"ior", AT(wavefront::Sphere, ior), F::F32, 1},
          {"emissive", AT(wavefront::Sphere, emissive), F::F32, 3}, {"ax", AT(wavefront::Sphere, ax), F::F32, 1},
          {"ay", AT(wavefront::Sphere, ay), F::F32, 1}}},
        {"AreaLight", records, sizeof(wavefront::AreaLight), 48,
         {{"position", AT(wavefront::AreaLight, position), F::F32, 3}, {"radius", AT(wavefront::AreaLight, radius), F::F32, 1},
          {"normal", AT(wavefront::AreaLight, normal), F::F32, 3}, {"intensity", AT(wavefront::AreaLight, intensity), F::F32, 1},
          {"color", AT(wavefront::AreaLight, color), F::F32, 3}, {"importance", AT(wavefront::AreaLight, importance), F::F32, 1}}},
        {"DirectionalLight", records, sizeof(wavefront::DirectionalLight), 32,
         {{"direction", AT(wavefront::DirectionalLight, direction), F::F32, 3},
          {"intensity", AT(wavefront::DirectionalLight, intensity), F::F32, 1}, {"color", AT(wavefront::DirectionalLight, color), F::F32, 3},
          {"importance", AT(wavefront::DirectionalLight, importance), F::F32, 1}}},
        {"Instance", records, sizeof(wavefront::Instance), 144,
         {{"object_to_world", AT(wavefront::Instance, object_to_world), F::F32, 16},
          {"world_to_object", AT(wavefront::Instance, world_to_object), F::F32, 16},
          {"blas_index", AT(wavefront::Instance, blas_index), F::U32, 1}, {"material_id", AT(wavefront::Instance, material_id), F::U32, 1},
          {"_pad", AT(wavefront::Instance, pad), F::U32, 2}}},
        {"HairSegment", records, sizeof(wavefront::HairSegment), 48,
         {{"p0", AT(wavefront::HairSegment, p0), F::F32, 3}, {"r0", AT(wavefront::HairSegment, r0), F::F32, 1},
          {"p1", AT(wavefront::HairSegment, p1), F::F32, 3}, {"r1", AT(wavefront::HairSegment, r1), F::F32, 1},
          {"material_id", AT(wavefront::HairSegment, material_id), F::U32, 1}, {"_pad0", AT(wavefront::HairSegment, pad), F::U32, 1},
          {"_pad1", AT(wavefront::HairSegment, pad) + 4, F::U32, 1}, {"_pad2", AT(wavefront::HairSegment, pad) + 8, F::U32, 1}}},
        {"MediumParams", records, sizeof(wavefront::MediumParams), 16,
         {{"g", AT(wavefront::MediumParams, g), F::F32, 1}, {"sigma_t", AT(wavefront::MediumParams, sigma_t), F::F32, 1},
          {"density", AT(wavefront::MediumParams, density), F::F32, 1}, {"enabled", AT(wavefront::MediumParams, enabled), F::F32, 1}}},
        {"ReferenceEnvironment", records, sizeof(wavefront::ReferenceEnvironment), 64,
         {{"env_ground", AT(wavefront::ReferenceEnvironment, env_ground), F::F32, 4},
          {"env_sky", AT(wavefront::ReferenceEnvironment, env_sky), F::F32, 4},
          {"miss_ground", AT(wavefront::ReferenceEnvironment, miss_ground), F::F32, 4},
          {"miss_sky", AT(wavefront::ReferenceEnvironment, miss_sky), F::F32, 4}}},
        {"RestirSettings", records, sizeof(wavefront::RestirSettings), 16,
         {{"debug_aov_mode", AT(wavefront::RestirSettings, debug_aov_mode), F::U32, 1},
          {"qmc_mode", AT(wavefront::RestirSettings, qmc_mode), F::U32, 1},
          {"adaptive_threshold_u32", AT(wavefront::RestirSettings, adaptive_threshold_u32), F::U32, 1},
          {"enabled", AT(wavefront::RestirSettings, enabled), F::U32, 1}}},
        {"LightSample", records, sizeof(LightSample), 64, light_sample},
        {"Reservoir", records, sizeof(Reservoir), 80, reservoir},
        {"AliasEntry", records, sizeof(AliasEntry), 8,
         {{"prob", AT(AliasEntry, prob), F::F32, 1}, {"alias_idx", AT(AliasEntry, alias_idx), F::U32, 1}}},
        {"Vertex", records, sizeof(mesh_atlas::Vertex), 16,
         {{"position", AT(mesh_atlas::Vertex, position), F::F32, 3}, {"_pad", AT(mesh_atlas::Vertex, pad), F::F32, 1}}},
        {"BvhNode", records, sizeof(mesh_atlas::BvhNode), 48,
         {{"aabb_min", AT(mesh_atlas::BvhNode, aabb_min), F::F32, 3}, {"left", AT(mesh_atlas::BvhNode, left), F::U32, 1},
          {"aabb_max", AT(mesh_atlas::BvhNode, aabb_max), F::F32, 3}, {"right", AT(mesh_atlas::BvhNode, right), F::U32, 1},
          {"flags", AT(mesh_atlas::BvhNode, flags), F::U32, 1}, {"_pad", AT(mesh_atlas::BvhNode, pad), F::U32, 1}}},
        {"BlasDesc", records, sizeof(mesh_atlas::BlasDesc), 32,
         {{"node_offset", AT(mesh_atlas::BlasDesc, node_offset), F::U32, 1},
          {"node_count", AT(mesh_atlas::BlasDesc, node_count), F::U32, 1},
          {"tri_offset", AT(mesh_atlas::BlasDesc, tri_offset), F::U32, 1},
          {"tri_count", AT(mesh_atlas::BlasDesc, tri_count), F::U32, 1},
          {"vtx_offset", AT(mesh_atlas::BlasDesc, vtx_offset), F::U32, 1},
          {"vtx_count", AT(mesh_atlas::BlasDesc, vtx_count), F::U32, 1}, {"_pad0", AT(mesh_atlas::BlasDesc, pad0), F::U32, 1},
          {"_pad1", AT(mesh_atlas::BlasDesc, pad1), F::U32, 1}}},
    };
}

// The distinct value component c of field f of record r is written as.
std::uint32_t marker(std::size_t record, std::size_t field, int component) {
    // For record 1, field 2, component 1 this gives 2000 + 40 + 1 + 1 = 2042. The step of 20
    // leaves room for the 16 components of a matrix, and 1000 leaves room for 50 fields, where
    // Uniforms, the longest, has 21. The smallest value is 1001, so a word still zero cannot pass
    // for a written one. The largest is 19141, far below 2^24, so an f32 holds each value exactly.
    // Longer records or wider fields would need larger steps.
    return static_cast<std::uint32_t>(1000 * (record + 1) + 20 * field + component + 1);
}

// Compares sizeof with literals and needs neither shader text nor a GPU, so a changed host struct
// shows up here first. AliasEntry is the one entry that is not a multiple of 16: it holds two
// 4-byte scalars and no vector that would raise its alignment.
TEST(WavefrontRecords, SizesAreWholeSixteenByteWordsAsTheKernelsUse) {
    const struct {
        const char* name;
        std::size_t size, expected;
    } sizes[] = {
        {"Ray", sizeof(wavefront::Ray), 64},           {"Hit", sizeof(wavefront::Hit), 112},
        {"ShadowRay", sizeof(wavefront::ShadowRay), 80}, {"Sphere", sizeof(wavefront::Sphere), 80},
        {"AreaLight", sizeof(wavefront::AreaLight), 48}, {"DirectionalLight", sizeof(wavefront::DirectionalLight), 32},
        {"Instance", sizeof(wavefront::Instance), 144}, {"HairSegment", sizeof(wavefront::HairSegment), 48},
        {"QueueHeader", sizeof(wavefront::QueueHeader), 16}, {"MediumParams", sizeof(wavefront::MediumParams), 16},
        {"ReferenceEnvironment", sizeof(wavefront::ReferenceEnvironment), 64}, {"RestirSettings", sizeof(wavefront::RestirSettings), 16},
        {"Uniforms", sizeof(wavefront::Uniforms), 128}, {"LightSample", sizeof(restir::LightSample), 64},
        {"Reservoir", sizeof(restir::Reservoir), 80}, {"AliasEntry", sizeof(restir::AliasEntry), 8},
        {"Vertex", sizeof(mesh_atlas::Vertex), 16}, {"BvhNode", sizeof(mesh_atlas::BvhNode), 48},
        {"BlasDesc", sizeof(mesh_atlas::BlasDesc), 32},
    };
    // A failed EXPECT lets the loop go on, so one run reports each wrong size by name.
    for (const auto& s : sizes) EXPECT_EQ(s.size, s.expected) << s.name;
}

// Finds a misplaced member without running a kernel. For each record it reduces the leaf fields to
// top-level members, then compares names, order, offsets and total size with the layout computed
// from the shader text.
TEST(WavefrontRecords, HostMembersSitAtTheOffsetsOfTheWgslStructs) {
    for (const RecordCase& record : record_cases()) {
        if (std::string_view(record.name) == "QueueHeader") continue;  // atomics: the round trip covers it
        SCOPED_TRACE(record.name);
        // Top-level members: a nested struct's first leaf gives its offset.
        std::vector<std::string> names;
        std::vector<qv::testing::HostMember> members;
        std::set<std::string> seen;
        for (const Field& f : record.fields) {
            const std::string path = f.wgsl;
            const std::string top = path.substr(0, path.find('.'));
            // The six "sample." leaves of Reservoir share one top-level name, so the first adds
            // "sample" and the other five are skipped.
            if (!seen.insert(top).second) continue;
            names.push_back(top);
        }
        // A second pass, so that c_str() is taken from names after it has stopped growing.
        std::size_t k = 0;
        for (const Field& f : record.fields) {
            const std::string path = f.wgsl;
            // k moves on only at a match, which picks the first leaf of each member. For
            // Reservoir, "sample.position" matches at k = 0, the next five leaves differ from
            // "w_sum" and are passed over, then w_sum matches at k = 1. This needs the leaves of a
            // nested struct to be adjacent, with the one at its offset 0 first. The bound on k
            // stops the lookup once the last name is found.
            if (k < names.size() && path.substr(0, path.find('.')) == names[k]) {
                members.push_back({names[k].c_str(), f.host_offset});
                ++k;
            }
        }
        // Computed from the source text, so an edit to the shader struct is seen here without
        // touching the table.
        const auto layout = qv::testing::wgsl_struct_layout(record.text, record.name);
        if (std::string_view(record.name) == "Reservoir") {
            // The sample member is itself a struct; check it by name alone.
            EXPECT_EQ(layout.size, record.wgsl_size);
            ASSERT_EQ(layout.members.size(), members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                EXPECT_EQ(layout.members[i].name, members[i].name);
                EXPECT_EQ(layout.members[i].offset, members[i].offset) << members[i].name;
            }
            continue;
        }
        // The size includes the rounding at the end: the last member of Sphere ends at 68, and the
        // struct's 16-byte alignment makes that 80.
        EXPECT_EQ(layout.size, record.wgsl_size);
        // Fatal, because the loop below indexes both lists with one counter. It leaves the whole
        // test, so the records after a mismatch are not compared in that run.
        ASSERT_EQ(layout.members.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(layout.members[i].name, members[i].name) << i;
            EXPECT_EQ(layout.members[i].offset, members[i].offset) << members[i].name;
        }
    }
}

TEST(WavefrontRecords, AZeroMediumLeavesTheFogOffAndDefaultsPickSobolWithoutReuse) {
    // A value-initialized medium must count as off, since the stage tests pass exactly that to
    // mean no medium.
    EXPECT_FALSE(wavefront::MediumParams{}.is_on());
    wavefront::MediumParams on;
    // The flag is a float, so on and off are split by a threshold. The two values bracket it: 0.51
    // is on, while 0.5 itself is still off.
    on.enabled = 0.51f;
    EXPECT_TRUE(on.is_on());
    on.enabled = 0.5f;
    EXPECT_FALSE(on.is_on());
    const wavefront::RestirSettings settings = wavefront::default_restir_settings();
    EXPECT_EQ(settings.debug_aov_mode, 0u);
    EXPECT_EQ(settings.qmc_mode, 1u);
    float threshold;
    // The field is an integer that carries the bit pattern of a float, here 0x3E800000 for 0.25.
    // Copying the bytes reads it back without breaking the aliasing rules; a numeric cast would
    // give about a billion instead.
    std::memcpy(&threshold, &settings.adaptive_threshold_u32, 4);
    EXPECT_EQ(threshold, 0.25f);
    EXPECT_EQ(settings.enabled, 0u);
}

// Adds nothing to the base fixture; it gives the round trip a suite name of its own to run on the
// backends.
class RecordRoundTripTest : public TraceGpuTest {};

// Writes a field's markers as a shader expression. Field 0 of record 2, a three-component float,
// becomes "vec3<f32>(3001.0, 3002.0, 3003.0)".
std::string wgsl_value(const Field& f, std::size_t record, std::size_t field) {
    std::string args;
    for (int c = 0; c < f.components; ++c) {
        if (c) args += ", ";
        const std::uint32_t v = marker(record, field, c);
        // The suffix fixes the literal's type, as the shader language does not convert between u32
        // and f32 on assignment. Atomics take the integer form, which is what atomicStore expects.
        args += f.word == Word::F32 ? std::to_string(v) + ".0" : std::to_string(v) + "u";
    }
    if (f.components == 1) return args;
    const char* scalar = f.word == Word::F32 ? "f32" : "u32";
    // The constructor takes its 16 scalars column by column, the order in which they lie in
    // memory, so component c is also the c-th float of the host array.
    if (f.components == 16) return "mat4x4<f32>(" + args + ")";
    return "vec" + std::to_string(f.components) + "<" + scalar + ">(" + args + ")";
}

// Builds and runs one small kernel per record on the device, so the offsets tested are those the
// backend really uses and not only the computed ones. It also covers the atomic members that the
// layout test passes over.
TEST_P(RecordRoundTripTest, EveryFieldWrittenByAKernelIsReadBackByTheHost) {
    const auto cases = record_cases();
    for (std::size_t r = 0; r < cases.size(); ++r) {
        const RecordCase& record = cases[r];
        SCOPED_TRACE(std::string(record.name) + " of " + std::to_string(record.wgsl_size) + " bytes");
        std::string body;
        for (std::size_t f = 0; f < record.fields.size(); ++f) {
            const Field& field = record.fields[f];
            const std::string target = std::string("out[0].") + field.wgsl;
            // An atomic cannot be assigned to; it has to be stored through a pointer with
            // atomicStore.
            body += field.word == Word::Atomic ? "    atomicStore(&" + target + ", " + wgsl_value(field, r, f) + ");\n"
                                               : "    " + target + " = " + wgsl_value(field, r, f) + ";\n";
        }
        // The shared records always go in first; the frame block is added for Uniforms.
        std::vector<std::string_view> texts = {shaders::required_text(wavefront::kRecordsPath)};
        // Views compare by content, so a record declared in the shared text adds nothing here.
        // Appending that text twice would declare each struct a second time, which the shader
        // compiler rejects.
        if (record.text != texts[0]) texts.push_back(record.text);
        std::string wgsl;
        for (std::string_view t : texts) wgsl += std::string(t) + "\n";
        // The group and binding must match those given to dispatch below. The access is read_write
        // because atomics in storage require it.
        wgsl += "@group(3) @binding(0) var<storage, read_write> out: array<" + std::string(record.name) + ">;\n" +
                "@compute @workgroup_size(1)\nfn main() {\n" + body + "}\n";
        gpu::ComputePipeline pipeline = pipeline_of(wgsl);
        // Starts from zeros of the host's size. A word that the kernel puts elsewhere leaves a
        // zero where the host looks, and the comparison fails.
        std::vector<std::uint8_t> zeros(record.host_size, 0);
        gpu::Buffer out = storage(zeros.data(), zeros.size());
        dispatch(pipeline, {{3, {{0, &out}}}}, 1);
        const auto bytes = read_bytes(out, record.host_size);
        // Fatal, since the copies below index into the bytes without a further check.
        ASSERT_EQ(bytes.size(), record.host_size);
        for (std::size_t f = 0; f < record.fields.size(); ++f) {
            const Field& field = record.fields[f];
            for (int c = 0; c < field.components; ++c) {
                std::uint32_t word;
                // Read through the host's offset while the kernel wrote through the shader's, so
                // the two values meet only where the layouts agree.
                std::memcpy(&word, bytes.data() + field.host_offset + 4 * c, 4);
                const std::uint32_t want = marker(r, f, c);
                // Floats are compared by value, with the marker converted the same way; other
                // words are compared as raw integers.
                if (field.word == Word::F32) {
                    float value;
                    std::memcpy(&value, &word, 4);
                    EXPECT_EQ(value, static_cast<float>(want)) << field.wgsl << "[" << c << "]";
                } else {
                    EXPECT_EQ(word, want) << field.wgsl << "[" << c << "]";
                }
            }
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(RecordRoundTripTest);

}  // namespace
}  // namespace qv::trace::testing
