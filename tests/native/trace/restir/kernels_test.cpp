// The three reuse kernels dispatched alone on hand-filled buffers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "trace/restir/light_data.hpp"
#include "trace/restir/types.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::restir {
namespace {

using Vec4 = std::array<float, 4>;

// Each helper uploads hand-written inputs, dispatches one kernel and reads the reservoirs back, so
// a test sees a single reuse stage without the scheduler around it.
class RestirKernelsTest : public testing::TraceGpuTest {
protected:
    // The seeds and the frame index are fixed so that the kernels' random choices repeat from run
    // to run. The full size equals the tile size, which makes the tile the whole image.
    wavefront::Uniforms uniforms(std::uint32_t width, std::uint32_t height, std::uint32_t camera_flags = 0) {
        wavefront::Uniforms u;
        u.width = width;
        u.height = height;
        u.full_width = width;
        u.full_height = height;
        u.frame_index = 3;
        u.seed_hi = 0x1234567u;
        u.seed_lo = 0x89ABCDEu;
        u.camera_flags = camera_flags;
        return u;
    }

    // The ASSERT macros return void and cannot be used in a function with a result, so failures
    // are recorded with EXPECT, and a pipeline that could not be built comes back as an empty one.
    gpu::ComputePipeline kernel(wavefront::Kernel k) {
        auto module = wavefront::create_kernel_module(device(), k);
        EXPECT_TRUE(module.ok()) << module.error().display();
        auto pipeline = gpu::create_compute_pipeline(device(), {.label = "restir test", .compute = {module->module, "main"}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        return pipeline.ok() ? std::move(*pipeline) : gpu::ComputePipeline();
    }

    // The initial-candidate kernel over the G-buffers with the light data.
    std::vector<Reservoir> run_init(const wavefront::Uniforms& u, const std::vector<Vec4>& normals, const std::vector<Vec4>& positions,
                                    const std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& alias,
                                    const std::vector<std::uint8_t>& probs) {
        // The normals set the pixel count for the output and the readback, so positions must have
        // the same length and the uniforms' width times height must match it.
        const std::size_t pixels = normals.size();
        gpu::Buffer ub = uniform_of(u);
        // These tests use no area light, but binding 4 still needs a buffer behind it, and one
        // default record keeps that buffer from being empty.
        gpu::Buffer area = storage_of(std::vector<wavefront::AreaLight>(1));
        gpu::Buffer nrm = storage_of(normals);
        gpu::Buffer pos = storage_of(positions);
        gpu::Buffer out = storage_of(std::vector<Reservoir>(pixels));
        gpu::Buffer sb = storage(samples.data(), samples.size());
        gpu::Buffer ab = storage(alias.data(), alias.size());
        gpu::Buffer pb = storage(probs.data(), probs.size());
        gpu::ComputePipeline pipeline = kernel(wavefront::Kernel::RestirInit);
        dispatch(pipeline,
                 {{0, {{0, &ub}}},
                  {1, {{4, &area}, {10, &nrm}, {11, &pos}}},
                  {2, {{0, &out}, {1, &sb}, {2, &ab}, {3, &pb}}}},
                 1);
        return read_as<Reservoir>(out, pixels);
    }

    // Group 2 is laid out differently here than for the initial kernel: binding 0 is the input and
    // binding 1 the output. Keeping them apart means a pixel reads its neighbours as they were
    // before the pass, whatever order the pixels run in.
    std::vector<Reservoir> run_spatial(const wavefront::Uniforms& u, const std::vector<Vec4>& normals,
                                       const std::vector<Vec4>& positions, const std::vector<Reservoir>& in,
                                       const std::vector<wavefront::DirectionalLight>& lights) {
        gpu::Buffer ub = uniform_of(u);
        gpu::Buffer area = storage_of(std::vector<wavefront::AreaLight>(1));
        gpu::Buffer dir = storage_of(lights);
        gpu::Buffer nrm = storage_of(normals);
        gpu::Buffer pos = storage_of(positions);
        gpu::Buffer input = storage_of(in);
        gpu::Buffer out = storage_of(std::vector<Reservoir>(in.size()));
        gpu::ComputePipeline pipeline = kernel(wavefront::Kernel::RestirSpatial);
        dispatch(pipeline,
                 {{0, {{0, &ub}}}, {1, {{4, &area}, {5, &dir}, {10, &nrm}, {11, &pos}}}, {2, {{0, &input}, {1, &out}}}}, 1);
        return read_as<Reservoir>(out, in.size());
    }
};

// Copies the object representation, so T must be trivially copyable with the same layout as the
// kernel's record.
template <class T>
std::vector<std::uint8_t> bytes(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// An empty reservoir is not all zero bytes: its sample direction is (0, 1, 0), so a zero-filled
// record fails this check.
bool is_empty(const Reservoir& r) {
    return r.w_sum == 0 && r.m == 0 && r.weight == 0 && r.target_pdf == 0 && r.sample.direction[0] == 0 &&
           r.sample.direction[1] == 1 && r.sample.direction[2] == 0 && r.sample.light_type == 0;
}

// All-zero tables give each candidate a density of 0. Such candidates still count towards m but
// add nothing to the weight sum, and the final weight must come out as 0 rather than as a quotient
// of zeros.
TEST_P(RestirKernelsTest, DefaultLightDataGivesEveryReservoirWeightZero) {
    const std::vector<Vec4> normals(6, Vec4{0, 1, 0, 1}), positions(6, Vec4{0, 0, 0, 1});
    const std::vector<std::uint8_t> zeros(64, 0);  // one sample, eight alias entries, sixteen probabilities
    const auto out = run_init(uniforms(3, 2), normals, positions, zeros, zeros, zeros);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].weight, 0.0f) << i;
        EXPECT_EQ(out[i].m, 4u) << i;  // four candidates of density 0
        EXPECT_EQ(out[i].w_sum, 0.0f) << i;
    }
}

// The single light is drawn with probability 1 and has target density 1, so each of the four
// candidates weighs 1: w_sum is 4 and the weight is 4 / (4 * 1) = 1. The tilted normal and the one
// of length 2 give the same numbers, so neither the cosine nor the normal's length scales the
// target.
TEST_P(RestirKernelsTest, OneDirectionalLightOfWeightOneLightsEveryFacingPixelWithWeightOne) {
    wavefront::DirectionalLight light;
    light.direction[1] = -1.0f;  // straight down
    light.intensity = 1.0f;
    light.color[0] = light.color[1] = light.color[2] = 1.0f;
    const LightTables tables = light_tables(light);
    // Pixels 0-2 face the light, 3 faces away, 4 has no primary hit.
    const std::vector<Vec4> normals = {{0, 1, 0, 1}, {0.6f, 0.8f, 0, 1}, {0, 2, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}};
    // The fourth component marks a primary hit. Pixel 4 has a normal facing the light, so its zero
    // here is what makes it a miss.
    const std::vector<Vec4> positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 0}};
    const auto out = run_init(uniforms(5, 1), normals, positions, bytes(tables.samples), bytes(tables.alias_entries),
                              bytes(tables.probabilities));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].target_pdf, 1.0f) << i;
        EXPECT_EQ(out[i].weight, 1.0f) << i;
        EXPECT_EQ(out[i].m, 4u) << i;
        EXPECT_EQ(out[i].w_sum, 4.0f) << i;
        EXPECT_EQ(out[i].sample.light_type, 1u) << i;
        EXPECT_EQ(out[i].sample.direction[1], 1.0f) << i;
    }
    // A pixel facing away has target density 0, and w_sum / (m * target) would divide by zero; the
    // weight has to be 0 instead.
    EXPECT_EQ(out[3].weight, 0.0f);
    EXPECT_EQ(out[3].target_pdf, 0.0f);
    EXPECT_TRUE(is_empty(out[4]));  // a missed pixel starts empty
}

TEST_P(RestirKernelsTest, TemporalMergeAddsCandidateCountsAndWeightSums) {
    // Builds a consistent reservoir, with weight = w_sum / (m * target): valid(3, 1.5, 0.5, tag)
    // gets 1.5 / (3 * 0.5) = 1. The tag travels in the sample's intensity and shows later which
    // input's sample survived.
    auto valid = [](std::uint32_t m, float w_sum, float target, float tag) {
        Reservoir r;
        r.m = m;
        r.w_sum = w_sum;
        r.target_pdf = target;
        r.weight = w_sum / (m * target);
        r.sample.light_type = 1;
        r.sample.intensity = tag;
        return r;
    };
    // Pixel 0 both valid; 1 only the current one; 2 only the previous one;
    // 3 neither (the current one goes through).
    Reservoir invalid;
    // The count and the sum are non-zero on purpose, so that a merge judging validity by either of
    // them would give different results below.
    invalid.m = 2;
    invalid.w_sum = 1.0f;  // weight 0: not valid
    const std::vector<Reservoir> prev = {valid(3, 1.5f, 0.5f, 1.0f), invalid, valid(5, 2.0f, 1.0f, 3.0f), invalid};
    const std::vector<Reservoir> curr = {valid(4, 2.5f, 0.25f, 2.0f), valid(2, 1.0f, 1.0f, 4.0f), invalid, invalid};
    wavefront::Uniforms u = uniforms(4, 1);
    gpu::Buffer ub = uniform_of(u);
    gpu::Buffer pb = storage_of(prev), cb = storage_of(curr), out = storage_of(std::vector<Reservoir>(4));
    gpu::ComputePipeline pipeline = kernel(wavefront::Kernel::RestirTemporal);
    dispatch(pipeline, {{0, {{0, &ub}}}, {2, {{0, &pb}, {1, &cb}, {2, &out}}}}, 1);
    const auto got = read_as<Reservoir>(out, 4);
    // Counts and sums add up whichever sample is kept: 3 + 4 = 7 and 1.5 + 2.5 = 4. The kept
    // sample is a random choice, so both tags are accepted, and the weight follows the survivor's
    // target: 4 / (7 * 0.5) = 1.14 for the previous one, 4 / (7 * 0.25) = 2.29 for the current
    // one.
    EXPECT_EQ(got[0].m, 7u);
    EXPECT_EQ(got[0].w_sum, 4.0f);
    const bool took_prev = got[0].sample.intensity == 1.0f;
    EXPECT_TRUE(took_prev || got[0].sample.intensity == 2.0f);
    EXPECT_EQ(got[0].target_pdf, took_prev ? 0.5f : 0.25f);
    EXPECT_FLOAT_EQ(got[0].weight, 4.0f / (7.0f * got[0].target_pdf));
    // With one valid input the result is that input alone: pixel 1 keeps m 2 rather than 2 + 2,
    // and pixel 2 keeps m 5 rather than 5 + 2.
    EXPECT_EQ(got[1].sample.intensity, 4.0f);
    EXPECT_EQ(got[1].m, 2u);
    EXPECT_EQ(got[2].sample.intensity, 3.0f);
    EXPECT_EQ(got[2].m, 5u);
    // Two invalid inputs are not added either; sums would show m 4 and w_sum 2.
    EXPECT_EQ(got[3].m, 2u);
    EXPECT_EQ(got[3].w_sum, 1.0f);
}

// A 5 x 5 image lit from above, every pixel with a valid directional
// reservoir of its own count.
struct SpatialScene {
    // The three vectors are parallel, indexed by y * 5 + x.
    std::vector<Vec4> normals, positions;
    std::vector<Reservoir> reservoirs;
    std::vector<wavefront::DirectionalLight> lights;
};

SpatialScene spatial_scene() {
    SpatialScene s;
    for (std::uint32_t i = 0; i < 25; ++i) {
        s.normals.push_back({0, 1, 0, 0.5f});
        s.positions.push_back({static_cast<float>(i % 5), 0, static_cast<float>(i / 5), 1});
        Reservoir r;
        r.sample.light_type = 1;
        r.sample.direction[1] = 1.0f;
        // Counts cycle through 1, 2, 3 while the sums grow, so a reservoir taken from the wrong
        // pixel shows up. Pixel 1 has m 2, w_sum 0.6 and weight 0.6 / (2 * 0.5) = 0.6.
        r.m = 1 + i % 3;
        r.w_sum = 0.5f + 0.1f * i;
        r.target_pdf = 0.5f;
        r.weight = r.w_sum / (r.m * r.target_pdf);
        s.reservoirs.push_back(r);
    }
    wavefront::DirectionalLight light;
    light.direction[1] = -1.0f;
    light.intensity = 1.0f;
    // A light's selection probability is its share of the total importance, so this lone light
    // gets 1 / 1.
    light.importance = 1.0f;
    s.lights = {light};
    return s;
}

TEST_P(RestirKernelsTest, SpatialReuseIsSelfOnlyWhenTheCameraFlagsSaySo) {
    const SpatialScene s = spatial_scene();
    const auto self_only = run_spatial(uniforms(5, 5, 1), s.normals, s.positions, s.reservoirs, s.lights);
    for (std::size_t i = 0; i < 25; ++i) {
        const Reservoir& own = s.reservoirs[i];
        // Its own sample, resampled at its own pixel: the target density of
        // one directional light is its selection probability, 1.
        EXPECT_EQ(self_only[i].m, own.m) << i;
        // The sum is rescaled from the old target 0.5 to the new target 1. For pixel 1 that is 0.6
        // / 0.5 = 1.2, and 1.2 / 2 gives back its old weight of 0.6.
        EXPECT_FLOAT_EQ(self_only[i].w_sum, own.w_sum * 1.0f / own.target_pdf) << i;
        EXPECT_EQ(self_only[i].target_pdf, 1.0f) << i;
        EXPECT_FLOAT_EQ(self_only[i].weight, self_only[i].w_sum / own.m) << i;
    }
    // With neighbours allowed, counts gather from the window.
    const auto shared = run_spatial(uniforms(5, 5, 0), s.normals, s.positions, s.reservoirs, s.lights);
    std::size_t grown = 0;
    for (std::size_t i = 0; i < 25; ++i) grown += shared[i].m > s.reservoirs[i].m ? 1 : 0;
    // Neighbours are picked at random, so the bound leaves room for up to four of the 25 pixels to
    // gain nothing.
    EXPECT_GT(grown, 20u);
}

TEST_P(RestirKernelsTest, APixelWithoutAPrimaryHitPassesSpatialReuseUnchanged) {
    SpatialScene s = spatial_scene();
    // Index 12 is x 2, y 2, with valid neighbours on all sides that a merge could have drawn from.
    s.positions[12][3] = 0.0f;  // the centre pixel missed
    s.reservoirs[12].sample.intensity = 9.0f;
    const auto out = run_spatial(uniforms(5, 5, 0), s.normals, s.positions, s.reservoirs, s.lights);
    // A byte comparison covers the whole record, including the intensity set to 9 above as a
    // marker that no other pixel carries.
    EXPECT_EQ(std::memcmp(&out[12], &s.reservoirs[12], sizeof(Reservoir)), 0);
}

QV_GPU_TEST_ON_BACKENDS(RestirKernelsTest);

}  // namespace
}  // namespace qv::trace::restir
