// The queue stages dispatched alone under the tracer's layouts, on
// hand-filled queues and a small scene: what each pushes, writes and adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "trace/mesh_atlas/records.hpp"
#include "trace/restir/types.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"
#include "trace/wavefront/layouts.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::testing {
namespace {

using Vec4 = std::array<float, 4>;

// Takes the array by reference so that its length is known at compile time, and a shorter one is
// refused. In a longer array the elements after the third keep their values, which is how the
// four-float environment colors are filled.
template <std::size_t N>
void set3(float (&to)[N], float x, float y, float z) {
    static_assert(N >= 3);
    to[0] = x;
    to[1] = y;
    to[2] = z;
}

wavefront::Instance identity_instance() {
    wavefront::Instance instance;
    // 5 * k gives 0, 5, 10 and 15, the diagonal of a 4x4 matrix whether it is stored by rows or by
    // columns. Both matrices are set together because each must stay the inverse of the other.
    for (int k = 0; k < 4; ++k) instance.object_to_world[5 * k] = instance.world_to_object[5 * k] = 1.0f;
    return instance;
}

// A test edits the plain scene members, calls run, which uploads them and dispatches one kernel,
// and then reads the queues it passed in, the buffers in scene or the accumulation. Nothing is
// carried on the GPU from one run to the next except the queue buffers a test chooses to pass
// again.
class StagesTest : public TraceGpuTest {
protected:
    // Sizes each per-pixel buffer, so width times height must stay within it: 4 x 1 by default, 2
    // x 2 in the ray generation test.
    static constexpr std::uint32_t kPixels = 4;

    void SetUp() override {
        TraceGpuTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the code below would go on to use a device that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        for (const wavefront::LayoutDescription& d : wavefront::layout_descriptions()) {
            auto layout = wavefront::create_layout(device(), d);
            ASSERT_TRUE(layout.ok()) << layout.error().display();
            // Keyed by label, which is how run finds them again.
            layouts_.emplace(std::string(d.label), std::move(*layout));
        }
        // The scene a scheduler starts with: one identity instance of a
        // mesh without nodes, one hair segment that is never hit, no medium.
        wavefront::Sphere sphere;
        // Set explicitly, because the roughness of the material ends up in the G-buffer and in the
        // shading.
        sphere.roughness = 1.0f;
        spheres = {sphere};
        instances = {identity_instance()};
        // A default description with no nodes gives the instance nothing to hit until a test
        // supplies a mesh.
        blas = {mesh_atlas::BlasDesc{}};
        hair = {wavefront::HairSegment{}};
        vertices = {mesh_atlas::Vertex{}};
        indices = {0, 0, 0};
        nodes = {mesh_atlas::BvhNode{}};
        // The four colors differ, so the accumulated sum shows which of them was added. The env
        // pair and the miss pair are told apart in the scatter test.
        set3(environment.env_ground, 0.1f, 0.2f, 0.3f);
        set3(environment.env_sky, 0.4f, 0.5f, 0.6f);
        set3(environment.miss_ground, 1.0f, 0.0f, 0.0f);
        set3(environment.miss_sky, 0.0f, 0.0f, 1.0f);
        // 7 is a marker that no stage here is expected to write: a pixel still holding it was left
        // alone, while a cleared one reads zero.
        gbuffer_nrm = std::vector<Vec4>(kPixels, Vec4{7, 7, 7, 7});
        gbuffer_pos = std::vector<Vec4>(kPixels, Vec4{7, 7, 7, 7});
        // Starts away from zero so that adding can be told from overwriting, and the 4 in alpha
        // shows whether a stage touched that channel.
        accumulation = std::vector<Vec4>(kPixels, Vec4{1, 2, 3, 4});
        // The alpha of 9 should not appear in the output: the debug view is expected to write 1
        // there.
        debug_aov = std::vector<Vec4>(kPixels, Vec4{0.25f, 0.5f, 0.75f, 9});
        uniforms.width = kPixels;
        uniforms.height = 1;
        // Nonzero seeds, so that a kernel which left them out of its random state would give
        // different numbers.
        uniforms.seed_hi = 0xA5A5u;
        uniforms.seed_lo = 0x5A5Au;
        uniforms.frame_index = 2;
    }

    // The scene buffers after a stage ran, by binding.
    std::map<std::uint32_t, gpu::Buffer> scene;
    // Replaced on each run, so read it before running another stage if the earlier sum matters.
    gpu::Buffer accum_buffer;

    // The host copies that run uploads. A change takes effect at the next run, not in buffers
    // already made.
    std::vector<wavefront::Sphere> spheres;
    std::vector<wavefront::Instance> instances;
    std::vector<mesh_atlas::BlasDesc> blas;
    std::vector<wavefront::HairSegment> hair;
    std::vector<mesh_atlas::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<mesh_atlas::BvhNode> nodes;
    // One default light of each kind, because a storage binding cannot have zero size. The shading
    // test fills these in; the others leave them as they are.
    std::vector<wavefront::AreaLight> area_lights = {wavefront::AreaLight{}};
    std::vector<wavefront::DirectionalLight> dir_lights = {wavefront::DirectionalLight{}};
    std::vector<Vec4> gbuffer_nrm, gbuffer_pos, accumulation, debug_aov;
    wavefront::RestirSettings settings{};
    wavefront::MediumParams medium{};
    wavefront::ReferenceEnvironment environment{};
    wavefront::Uniforms uniforms{};

    // Runs the kernel under its four layouts with the queue buffers as its
    // third group.
    void run(wavefront::Kernel kernel, const char* queue_layout, const std::vector<const gpu::Buffer*>& queues) {
        auto module = wavefront::create_kernel_module(device(), kernel);
        // A fatal failure here returns from run and not from the test that called it.
        ASSERT_TRUE(module.ok()) << module.error().display();
        const gpu::BindGroupLayout& u = layouts_.at("uniforms-layout");
        const gpu::BindGroupLayout& s = layouts_.at("scene-layout");
        const gpu::BindGroupLayout& q = layouts_.at(queue_layout);
        const gpu::BindGroupLayout& a = layouts_.at("accum-layout");
        // The position in this list is the group number: uniforms 0, scene 1, queues 2,
        // accumulation 3. The dispatch below has to use the same numbers.
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "stage test", {&u, &s, &q, &a});
        ASSERT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();
        // The pipeline gets the tracer's explicit layout rather than one derived from the shader,
        // so a kernel that disagrees with the shared layouts fails here.
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = std::string(wavefront::kernel_label(kernel)), .layout = *pipeline_layout, .compute = {module->module, "main"}});
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

        // Needed because emplace does not replace an existing key: without it a second run in the
        // same test would keep the buffers of the first and ignore any edited settings.
        scene.clear();
        const std::vector<float> one = {1.0f};
        const std::vector<restir::Reservoir> reservoirs(kPixels);
        const std::vector<std::uint32_t> zeros(kPixels, 0u);
        // From here on the first argument is the binding number in the scene layout. Tests read
        // results back by the same numbers, such as 10 for normals and 11 for positions.
        scene.emplace(0, storage_of(spheres));
        scene.emplace(1, storage_of(vertices));
        scene.emplace(2, storage_of(indices));
        scene.emplace(3, storage_of(nodes));
        scene.emplace(4, storage_of(area_lights));
        scene.emplace(5, storage_of(dir_lights));
        scene.emplace(6, storage_of(one));
        scene.emplace(7, storage_of(reservoirs));
        scene.emplace(8, storage_of(zeros));
        scene.emplace(9, storage_of(debug_aov));
        scene.emplace(10, storage_of(gbuffer_nrm));
        scene.emplace(11, storage_of(gbuffer_pos));
        // Settings, medium and environment are bound as uniform buffers, unlike the storage
        // buffers around them, so they need the other helper.
        scene.emplace(12, uniform_of(settings));
        // 77 marks the material of a pixel that no first hit has written.
        scene.emplace(13, storage_of(std::vector<std::uint32_t>(kPixels, 77u)));
        scene.emplace(14, storage_of(instances));
        scene.emplace(15, storage_of(blas));
        // Bindings 16 to 18 start at zero; the shading test reads the albedo, distance and normal
        // of the first hit from them.
        scene.emplace(16, storage_of(std::vector<Vec4>(kPixels)));
        scene.emplace(17, storage_of(std::vector<Vec4>(kPixels)));
        scene.emplace(18, storage_of(std::vector<Vec4>(kPixels)));
        scene.emplace(19, uniform_of(medium));
        scene.emplace(20, storage_of(hair));
        scene.emplace(21, uniform_of(environment));
        gpu::Buffer uniform_buffer = uniform_of(uniforms);
        accum_buffer = storage_of(accumulation);

        std::vector<std::pair<std::uint32_t, const gpu::Buffer*>> scene_entries;
        // The entries point at the buffers inside the map, whose nodes do not move, and the map is
        // not changed again before the dispatch.
        for (const auto& [binding, buffer] : scene) scene_entries.emplace_back(binding, &buffer);
        std::vector<std::pair<std::uint32_t, const gpu::Buffer*>> queue_entries;
        // A buffer's place in the list is its binding number, so callers must pass header and
        // items in the order of the queue layout.
        for (std::uint32_t k = 0; k < queues.size(); ++k) queue_entries.emplace_back(k, queues[k]);
        dispatch(*pipeline,
                 {{0, {{0, &uniform_buffer}}}, {1, scene_entries}, {2, queue_entries}, {3, {{0, &accum_buffer}}}}, 1, 1,
                 {{0, &u}, {1, &s}, {2, &q}, {3, &a}});
    }

    template <class T>
    gpu::Buffer queue_items(std::vector<T> items, std::size_t capacity) {
        // Fills the queue up to its capacity with default records. It would also cut off a longer
        // list, so the capacity must be at least the number of items.
        items.resize(capacity);
        return storage_of(items);
    }
    // The capacity is the second argument here but the third member of the record, so header(1, 4,
    // 1) means one item in, one out and room for four.
    gpu::Buffer header(std::uint32_t in_count, std::uint32_t capacity, std::uint32_t out_count = 0) {
        const wavefront::QueueHeader h{in_count, out_count, capacity, 0};
        return storage(&h, sizeof h);
    }
    wavefront::QueueHeader read_header(const gpu::Buffer& buffer) { return read_as<wavefront::QueueHeader>(buffer, 1)[0]; }
    // Valid after a run, which creates the buffer.
    std::vector<Vec4> read_accum() { return read_as<Vec4>(accum_buffer, kPixels); }

private:
    // Lives as long as the fixture, since run takes references into it for each pipeline and
    // dispatch.
    std::map<std::string, gpu::BindGroupLayout> layouts_;
};

// Also used for bounces, by passing a depth above zero. The direction is stored as given and not
// normalized, so callers pass unit vectors.
wavefront::Ray camera_ray(float ox, float oy, float oz, float dx, float dy, float dz, std::uint32_t pixel, std::uint32_t depth = 0) {
    wavefront::Ray r;
    set3(r.o, ox, oy, oz);
    set3(r.d, dx, dy, dz);
    r.tmin = 1e-4f;
    r.tmax = 1e30f;
    set3(r.throughput, 1, 1, 1);
    r.pdf = 1.0f;
    r.pixel = pixel;
    r.depth = depth;
    // Both halves of the random state depend on the pixel, so a test can check that a stage passed
    // them on unchanged.
    r.rng_hi = 100 + pixel;
    r.rng_lo = 200 + pixel;
    return r;
}

TEST_P(StagesTest, RayGenerationPushesSppCameraRaysPerPixelThroughTheJitteredPixel) {
    uniforms.width = 2;
    uniforms.height = 2;
    uniforms.spp = 3;
    // One radian, so the image plane reaches tan(0.5) above and below the axis at unit distance.
    // With an aspect of 1 the same holds sideways, which lets one factor undo both projections
    // below.
    uniforms.cam_fov_y = 1.0f;
    uniforms.cam_aspect = 1.0f;
    set3(uniforms.cam_origin, 1, 2, 3);
    set3(uniforms.cam_right, 1, 0, 0);
    set3(uniforms.cam_up, 0, 1, 0);
    set3(uniforms.cam_forward, 0, 0, -1);
    settings.qmc_mode = 0;
    // Room for 16 where 2 x 2 x 3 = 12 rays are expected, so the capacity does not limit the
    // count.
    gpu::Buffer ray_header = header(0, 16);
    gpu::Buffer rays = queue_items(std::vector<wavefront::Ray>{}, 16);
    run(wavefront::Kernel::Raygen, "raygen-queue-layout", {&ray_header, &rays});
    EXPECT_EQ(read_header(ray_header).in_count, 12u);
    const auto got = read_as<wavefront::Ray>(rays, 12);
    std::map<std::pair<std::uint32_t, std::uint32_t>, wavefront::Ray> by_sample;
    // Invocations push in no fixed order, so rays are looked up by pixel and sample. The low half
    // of the state is the seed xor the sample index, and a second xor brings the index back:
    // sample 2 is stored as 0x5A58, and 0x5A58 ^ 0x5A5A = 2.
    for (const wavefront::Ray& r : got) by_sample[{r.pixel, r.rng_lo ^ uniforms.seed_lo}] = r;
    // Twelve different keys mean that no pixel and sample pair was pushed twice.
    ASSERT_EQ(by_sample.size(), 12u);
    const double half = std::tan(0.5);
    for (const auto& [key, r] : by_sample) {
        const auto [pixel, s] = key;
        EXPECT_LT(s, 3u);
        EXPECT_EQ(r.depth, 0u);
        EXPECT_EQ(r.pdf, 1.0f);
        EXPECT_EQ(r.tmin, 1e-4f);
        EXPECT_EQ(r.tmax, 1e30f);
        EXPECT_EQ(r.o[1], 2.0f);
        EXPECT_EQ(r.throughput[2], 1.0f);
        // The same for all samples of a pixel, which differ in the low half. For pixel 1 in frame
        // 2 it is 0xA5A5 ^ 9781 ^ 12542 = 0xB36E.
        EXPECT_EQ(r.rng_hi, uniforms.seed_hi ^ (pixel * 9781u) ^ (uniforms.frame_index * 6271u));
        // Through its own pixel: the jitter is at most half a pixel.
        const double x = r.d[0] / -r.d[2] / half, y = r.d[1] / -r.d[2] / half;
        // Undoes the camera mapping for an image two pixels wide and high. The 0.5 puts pixel
        // centers on whole numbers, and y is flipped because row 0 is at the top: x = 0.5 and y =
        // 0.5 give px = 1 and py = 0, the center of pixel 1.
        const double px = (x + 1) / 2 * 2 - 0.5, py = (1 - (y + 1) / 2) * 2 - 0.5;
        EXPECT_NEAR(px, pixel % 2, 0.5 + 1e-5) << "pixel " << pixel;
        EXPECT_NEAR(py, pixel / 2, 0.5 + 1e-5) << "pixel " << pixel;
        EXPECT_NEAR(r.d[0] * r.d[0] + r.d[1] * r.d[1] + r.d[2] * r.d[2], 1.0, 1e-6);
    }
    // The sample cap of the settings limits the rays per pixel.
    settings.adaptive_threshold_u32 = 1;
    // New buffers, as the first header already counts 12. With the cap at 1 the 2 x 2 image gives
    // 4 rays although spp is still 3.
    gpu::Buffer capped_header = header(0, 16);
    gpu::Buffer capped = queue_items(std::vector<wavefront::Ray>{}, 16);
    run(wavefront::Kernel::Raygen, "raygen-queue-layout", {&capped_header, &capped});
    EXPECT_EQ(read_header(capped_header).in_count, 4u);
}

TEST_P(StagesTest, IntersectionKeepsTheNearestHitAndSpheresOnTies) {
    // Its front lies at z = -4, the plane of the triangle below, which sets up the tie for a ray
    // along the axis.
    wavefront::Sphere near_sphere;
    set3(near_sphere.center, 0, 0, -5);
    near_sphere.radius = 1.0f;
    near_sphere.roughness = 0.25f;
    // Out of the way of all four rays. It is here as the second material, so that clamping to the
    // last entry gives 1 and a roughness of 0.75.
    wavefront::Sphere far_sphere;
    set3(far_sphere.center, 100, 100, 100);
    far_sphere.radius = 0.5f;
    far_sphere.roughness = 0.75f;
    spheres = {near_sphere, far_sphere};
    // One triangle in the plane z = -4, facing -z, through the instance.
    vertices = {{{-10, -10, -4}, 0}, {{-10, 10, -4}, 0}, {{10, -10, -4}, 0}};
    // This order sets the normal: the edges (0, 20, 0) and (20, 0, 0) have the cross product (0,
    // 0, -400).
    indices = {0, 1, 2};
    mesh_atlas::BvhNode leaf;
    set3(leaf.aabb_min, -10, -10, -4);
    // The box has no depth in z, so the traversal must accept a node whose near and far planes
    // coincide.
    set3(leaf.aabb_max, 10, 10, -4);
    leaf.left = 0;
    leaf.right = 1;
    leaf.flags = 1;
    nodes = {leaf};
    // One node, one triangle and three vertices, each starting at offset 0, with two padding words
    // at the end.
    blas = {{0, 1, 0, 1, 0, 3, 0, 0}};
    // An upright strand at x = 3 and z = -2. With radius 0.2 its surface faces the ray at a
    // distance of 1.8.
    wavefront::HairSegment strand;
    set3(strand.p0, 3, -1, -2);
    set3(strand.p1, 3, 1, -2);
    strand.r0 = strand.r1 = 0.2f;
    strand.material_id = 99;
    hair = {strand};

    // The triangle covers the side where x + y is at most 0. The ray at (3, 0) therefore passes it
    // by and can meet only the strand, and the one at (-3, -3) hits the triangle well clear of the
    // sphere.
    const std::vector<wavefront::Ray> rays = {
        camera_ray(0, 0, 0, 0, 0, -1, 0),      // sphere and triangle both at 4
        camera_ray(0, 0, 0, 0, 0, 1, 1),       // nothing
        camera_ray(3, 0, 0, 0, 0, -1, 2),      // the hair strand
        camera_ray(-3, -3, 0, 0, 0, -1, 3, 1), // the triangle, on a bounce
    };
    gpu::Buffer ray_header = header(4, 8);
    gpu::Buffer ray_queue = queue_items(rays, 8);
    gpu::Buffer hit_header = header(0, 8), miss_header = header(0, 8);
    gpu::Buffer hit_queue = queue_items(std::vector<wavefront::Hit>{}, 8), miss_queue = queue_items(std::vector<wavefront::Ray>{}, 8);
    run(wavefront::Kernel::Intersect, "intersect-queue-layout",
        {&ray_header, &ray_queue, &hit_header, &hit_queue, &miss_header, &miss_queue});
    // Three hits and one miss account for all four rays. The counts are fatal because the reads
    // below rely on them.
    ASSERT_EQ(read_header(hit_header).in_count, 3u);
    ASSERT_EQ(read_header(miss_header).in_count, 1u);
    EXPECT_EQ(read_as<wavefront::Ray>(miss_queue, 1)[0].pixel, 1u);
    std::map<std::uint32_t, wavefront::Hit> hits;
    // Keyed by pixel because the order of pushes is not fixed.
    for (const wavefront::Hit& h : read_as<wavefront::Hit>(hit_queue, 3)) hits[h.pixel] = h;
    ASSERT_EQ(hits.size(), 3u);

    const wavefront::Hit& tie = hits.at(0);
    EXPECT_EQ(tie.t, 4.0f);
    EXPECT_EQ(tie.n[2], 1.0f);  // the sphere's normal, not the triangle's -z
    EXPECT_EQ(tie.mat, 0u);
    EXPECT_EQ(tie.flags, 0u);
    // wo points back along the ray, which travels towards -z.
    EXPECT_EQ(tie.wo[2], 1.0f);
    EXPECT_EQ(tie.rng_lo, 200u);
    const wavefront::Hit& strand_hit = hits.at(2);
    // The distance of 2 to the axis of the strand less its radius of 0.2.
    EXPECT_NEAR(strand_hit.t, 1.8f, 1e-5f);
    // Marks a hit on hair; the sphere hit above carries 0.
    EXPECT_EQ(strand_hit.flags, 1u);
    EXPECT_EQ(strand_hit.mat, 1u);  // material 99 clamped to the table's last entry
    // The direction from p0 to p1, (0, 2, 0), brought to unit length.
    EXPECT_EQ(strand_hit.tangent[1], 1.0f);
    EXPECT_NEAR(strand_hit.n[2], 1.0f, 1e-6f);
    const wavefront::Hit& triangle = hits.at(3);
    EXPECT_NEAR(triangle.t, 4.0f, 1e-6f);
    // The normal comes from the winding and is not turned towards the ray, which travels the same
    // way.
    EXPECT_EQ(triangle.n[2], -1.0f);
    EXPECT_EQ(triangle.depth, 1u);

    // Camera rays write the G-buffer: the hit's normal and roughness and
    // position, zeros for the miss; a bounce leaves its pixel alone.
    const auto nrm = read_as<Vec4>(scene.at(10), kPixels);
    const auto pos = read_as<Vec4>(scene.at(11), kPixels);
    // The fourth component holds the roughness of the sphere that was hit, so it also shows which
    // material was used.
    EXPECT_EQ(nrm[0], (Vec4{0, 0, 1, 0.25f}));
    // A position carries 1 in its last component for a hit, where the miss below has 0.
    EXPECT_EQ(pos[0], (Vec4{0, 0, -4, 1}));
    EXPECT_EQ(nrm[1], (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(pos[1], (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(nrm[2][3], 0.75f);
    // Pixel 3 was reached at depth 1, so the value from SetUp is still there.
    EXPECT_EQ(nrm[3], (Vec4{7, 7, 7, 7}));
}

TEST_P(StagesTest, ShadowRaysAddOnlyWhatNothingButHairBlocks) {
    wavefront::Sphere sphere;
    set3(sphere.center, 0, 0, -5);
    sphere.radius = 1.0f;
    spheres = {sphere};
    vertices = {{{-10, -10, -4}, 0}, {{-10, 10, -4}, 0}, {{10, -10, -4}, 0}};
    indices = {0, 1, 2};
    mesh_atlas::BvhNode leaf;
    set3(leaf.aabb_min, -10, -10, -4);
    set3(leaf.aabb_max, 10, 10, -4);
    leaf.right = 1;
    leaf.flags = 1;
    nodes = {leaf};
    blas = {{0, 1, 0, 1, 0, 3, 0, 0}};
    wavefront::HairSegment strand;
    set3(strand.p0, 3, -1, -2);
    set3(strand.p1, 3, 1, -2);
    strand.r0 = strand.r1 = 0.2f;
    hair = {strand};
    // Shoots along -z from the plane z = 0. The three channels get c, 2c and 3c, so a swapped
    // channel would show in the sum.
    const auto shadow = [](float ox, float oy, float tmax, std::uint32_t pixel, float c) {
        wavefront::ShadowRay r;
        set3(r.o, ox, oy, 0);
        set3(r.d, 0, 0, -1);
        r.tmin = 1e-3f;
        r.tmax = tmax;
        set3(r.contrib, c, 2 * c, 3 * c);
        r.pixel = pixel;
        return r;
    };
    const std::vector<wavefront::ShadowRay> rays = {
        shadow(0, 0, 10, 0, 1),     // the sphere blocks
        shadow(0, 0, 2.5f, 1, 1),   // ends before the sphere (and the triangle)
        shadow(-3, -3, 10, 2, 1),   // the instanced triangle blocks
        shadow(3, 0, 10, 3, 0.5f),  // only the hair strand lies in the way
    };
    // The queue is exactly full, so the last slot has to be processed as well.
    gpu::Buffer shadow_header = header(4, 4);
    gpu::Buffer shadow_queue = queue_items(rays, 4);
    run(wavefront::Kernel::Shadow, "shadow-queue-layout", {&shadow_header, &shadow_queue});
    const auto accum = read_accum();
    EXPECT_EQ(accum[0], (Vec4{1, 2, 3, 4}));
    // 1 + 1, 2 + 2 and 3 + 3: the contribution is added to what was there.
    EXPECT_EQ(accum[1], (Vec4{2, 4, 6, 4}));  // alpha untouched
    EXPECT_EQ(accum[2], (Vec4{1, 2, 3, 4}));
    // Half the contribution, 0.5, 1 and 1.5, arrives in full: the strand does not dim it.
    EXPECT_EQ(accum[3], (Vec4{1.5f, 3, 4.5f, 4}));
}

TEST_P(StagesTest, ScatterForwardsBouncesAndLetsOnlyCameraAndDeltaRaysSeeTheSky) {
    wavefront::Ray bounce = camera_ray(0, 0, 0, 1, 0, 0, 2, 1);
    // An unusual value, so that the forwarded rays can be recognized in the output queue.
    bounce.pdf = 0.3f;
    std::vector<wavefront::Ray> misses = {camera_ray(0, 0, 0, 0, 1, 0, 0)};  // a camera ray straight up: the backdrop sky
    // Past the camera with a nonzero density: shading already sampled the environment for such a
    // bounce through a shadow ray, and adding it again here would count it twice.
    wavefront::Ray diffuse_escape = camera_ray(0, 0, 0, 0, 1, 0, 1, 2);
    diffuse_escape.pdf = 0.5f;
    wavefront::Ray delta_escape = camera_ray(0, 0, 0, 0, -1, 0, 2, 3);
    // A density of zero marks a delta event, the same value that shading gives to rays leaving
    // glass. No shadow ray stood in for it, so its escape has to add the environment.
    delta_escape.pdf = 0.0f;
    set3(delta_escape.throughput, 0.5f, 0.5f, 0.5f);
    misses.push_back(diffuse_escape);
    misses.push_back(delta_escape);
    gpu::Buffer scatter_header = header(2, 4), scatter_queue = queue_items(std::vector<wavefront::Ray>{bounce, bounce}, 4);
    // The ray queue starts with one item already counted, to show that forwarding appends: 1 + 2
    // gives the 3 checked below.
    gpu::Buffer ray_header = header(1, 4, 1), ray_queue = queue_items(std::vector<wavefront::Ray>{}, 4);
    gpu::Buffer miss_header = header(3, 4), miss_queue = queue_items(misses, 4);
    run(wavefront::Kernel::Scatter, "scatter-queue-layout",
        {&scatter_header, &scatter_queue, &ray_header, &ray_queue, &miss_header, &miss_queue});
    EXPECT_EQ(read_header(ray_header).in_count, 3u);
    const auto forwarded = read_as<wavefront::Ray>(ray_queue, 3);
    // Slot 0 belongs to the item counted beforehand. The two bounces are identical, so it does not
    // matter which was pushed first.
    for (int k : {1, 2}) {
        EXPECT_EQ(forwarded[k].pixel, 2u);
        EXPECT_EQ(forwarded[k].pdf, 0.3f);
        EXPECT_EQ(forwarded[k].d[0], 1.0f);
    }
    const auto accum = read_accum();
    EXPECT_EQ(accum[0], (Vec4{1, 2, 4, 4}));           // + miss_sky
    EXPECT_EQ(accum[1], (Vec4{1, 2, 3, 4}));           // a sampled bounce escaping adds nothing
    // A throughput of 0.5 times (0.1, 0.2, 0.3) adds 0.05, 0.1 and 0.15. The ray points down,
    // which selects the ground color.
    EXPECT_EQ(accum[2], (Vec4{1.05f, 2.1f, 3.15f, 4})); // + half of env_ground
}

TEST_P(StagesTest, ShadingAddsEmissionPushesContinuationsAndWritesTheFirstHit) {
    wavefront::Sphere lambert;
    set3(lambert.albedo, 0.5f, 0.5f, 0.5f);
    lambert.roughness = 1.0f;
    lambert.ior = 1.0f;
    wavefront::Sphere glowing = lambert;
    set3(glowing.emissive, 1, 2, 3);
    glowing.roughness = 0.5f;
    // The index of refraction is what sets this material apart: 1.5 against the 1 of the others.
    // Its three albedo channels differ from those of the other two.
    wavefront::Sphere glass = lambert;
    glass.ior = 1.5f;
    set3(glass.albedo, 0.9f, 0.8f, 0.7f);
    spheres = {lambert, glowing, glass};
    // Lights that face away from every hit, so only the environment is sampled.
    set3(dir_lights[0].direction, 0, 1, 0);
    dir_lights[0].intensity = 1.0f;
    // Below the surfaces, whose normals point up, so the light lies under their horizon.
    set3(area_lights[0].position, 0, -5, 0);
    set3(area_lights[0].normal, 0, 1, 0);
    area_lights[0].radius = 1.0f;
    // Places the hit at x = pixel and at distance 2 + pixel, so that the position and distance
    // written for a pixel identify it. The view direction equals the normal, meaning the surface
    // is seen head-on.
    const auto hit = [](std::uint32_t pixel, std::uint32_t depth, std::uint32_t mat, float throughput) {
        wavefront::Hit h;
        set3(h.p, static_cast<float>(pixel), 0, 0);
        h.t = 2.0f + pixel;
        set3(h.n, 0, 1, 0);
        set3(h.wo, 0, 1, 0);
        h.mat = mat;
        set3(h.throughput, throughput, throughput, throughput);
        h.pdf = 1.0f;
        h.pixel = pixel;
        h.depth = depth;
        h.rng_hi = 17 + pixel;
        h.rng_lo = 5;
        set3(h.tangent, 1, 0, 0);
        return h;
    };
    const std::vector<wavefront::Hit> hits = {
        hit(0, 15, 0, 1.0f),  // the last bounce: nothing continues
        hit(1, 0, 1, 0.5f),   // glowing, first hit
        hit(2, 1, 2, 1.0f),   // glass
        hit(3, 0, 7, 1.0f),   // a material beyond the table shades as material 0
    };
    gpu::Buffer hit_header = header(4, 8), hit_queue = queue_items(hits, 8);
    gpu::Buffer scatter_header = header(0, 8), scatter_queue = queue_items(std::vector<wavefront::Ray>{}, 8);
    gpu::Buffer shadow_header = header(0, 8), shadow_queue = queue_items(std::vector<wavefront::ShadowRay>{}, 8);
    run(wavefront::Kernel::Shade, "shade-queue-layout",
        {&hit_header, &hit_queue, &scatter_header, &scatter_queue, &shadow_header, &shadow_queue});

    // Four hits less the one at depth 15, which ends its path.
    ASSERT_EQ(read_header(scatter_header).in_count, 3u);
    std::map<std::uint32_t, wavefront::Ray> continued;
    for (const wavefront::Ray& r : read_as<wavefront::Ray>(scatter_queue, 3)) continued[r.pixel] = r;
    EXPECT_EQ(continued.count(0), 0u);
    ASSERT_EQ(continued.count(2), 1u);
    EXPECT_EQ(continued.at(2).pdf, 0.0f);  // a delta event
    // The incoming throughput of 1 times the red albedo of the glass.
    EXPECT_NEAR(continued.at(2).throughput[0], 0.9f, 1e-6f);
    EXPECT_EQ(continued.at(2).depth, 2u);
    // The low half is mixed with the seed again: 5 ^ 0x5A5A = 0x5A5F.
    EXPECT_EQ(continued.at(2).rng_lo, 5u ^ uniforms.seed_lo);
    // The surface is at y = 0, so the new origin has been moved 1e-3 along the normal, which keeps
    // the ray from hitting the surface it leaves.
    EXPECT_NEAR(continued.at(1).o[1], 1e-3f, 1e-7f);
    // The environment is sampled for every surface but glass.
    ASSERT_EQ(read_header(shadow_header).in_count, 3u);
    // The hit at depth 15 is among the three: it ends its path but still gathers direct light.
    for (const wavefront::ShadowRay& s : read_as<wavefront::ShadowRay>(shadow_queue, 3)) {
        EXPECT_NE(s.pixel, 2u);
        // The environment has no distance, so the ray runs to the far limit instead of stopping at
        // a light.
        EXPECT_EQ(s.tmax, 1e30f);
        EXPECT_GT(s.d[1], 0.0f);
    }
    const auto accum = read_accum();
    // 0.5 times the emission (1, 2, 3) on top of the starting sum.
    EXPECT_EQ(accum[1], (Vec4{1.5f, 3, 4.5f, 4}));  // + throughput x emission
    EXPECT_EQ(accum[0], (Vec4{1, 2, 3, 4}));
    const auto gbuf_mat = read_as<std::uint32_t>(scene.at(13), kPixels);
    EXPECT_EQ(gbuf_mat[1], 1u);
    // Material 7 falls back to entry 0 here, whereas the intersection stage clamps a hair material
    // to the last entry.
    EXPECT_EQ(gbuf_mat[3], 0u);
    EXPECT_EQ(gbuf_mat[2], 77u);  // bounces leave the first-hit buffers alone
    EXPECT_EQ(read_as<Vec4>(scene.at(16), kPixels)[1], (Vec4{0.5f, 0.5f, 0.5f, 1}));
    // The distance goes into the first component: 2 + 3 = 5 for pixel 3.
    EXPECT_EQ(read_as<Vec4>(scene.at(17), kPixels)[3], (Vec4{5, 0, 0, 0}));
    EXPECT_EQ(read_as<Vec4>(scene.at(18), kPixels)[1], (Vec4{0, 1, 0, 1}));
    // Shading writes the normal and roughness here too, in the same form as the intersection
    // stage.
    EXPECT_EQ(read_as<Vec4>(scene.at(10), kPixels)[1], (Vec4{0, 1, 0, 0.5f}));
    EXPECT_EQ(read_as<Vec4>(scene.at(11), kPixels)[3], (Vec4{3, 0, 0, 1}));

    // A debug view replaces each shaded pixel's sum with the debug AOV.
    settings.debug_aov_mode = 1;
    // New queues again, because the headers of the first run hold the counts it left behind.
    gpu::Buffer hit_header2 = header(4, 8), hit_queue2 = queue_items(hits, 8);
    gpu::Buffer scatter_header2 = header(0, 8), scatter_queue2 = queue_items(std::vector<wavefront::Ray>{}, 8);
    gpu::Buffer shadow_header2 = header(0, 8), shadow_queue2 = queue_items(std::vector<wavefront::ShadowRay>{}, 8);
    run(wavefront::Kernel::Shade, "shade-queue-layout",
        {&hit_header2, &hit_queue2, &scatter_header2, &scatter_queue2, &shadow_header2, &shadow_queue2});
    // Holds for all four pixels, including the two hits that are not first hits. Alpha is 1,
    // neither the 4 of the old sum nor the 9 stored with the debug color.
    for (const Vec4& pixel : read_accum()) EXPECT_EQ(pixel, (Vec4{0.25f, 0.5f, 0.75f, 1}));
}

QV_GPU_TEST_ON_BACKENDS(StagesTest);

}  // namespace
}  // namespace qv::trace::testing
