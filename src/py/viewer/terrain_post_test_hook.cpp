// Test builds only: `_viewer_terrain_post_for_test` runs one of the terrain
// frame's finishing shaders (one depth-of-field blur direction, the lens,
// the motion-blur resolve) once over a small float image on the process
// device and returns what it drew, so that the tests can compare the
// shaders with reference implementations of their formulas. A release
// module (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cstring>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "viewer/post/gpu/host_image_runs.hpp"

#endif

namespace qv::py::viewer {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using qv::viewer::post::HostImage;

// Takes a height by width by 4 array and copies it into a HostImage, refusing other channel counts
// and sides out of range.
HostImage image_argument(const pyb::handle& value, const char* name) {
    auto array = row_major_floats(typed_array_argument<float>(value, name, 3));
    if (array.shape(2) != 4) raise_exception(PyExc_ValueError, std::string(name) + " must hold four channels a pixel");
    HostImage image;
    // The sides are capped before they are narrowed to 32 bits. Without the cap a side of
    // 4294967297 would wrap to 1 and pass the range check; with it the side becomes 1073741824.
    image.height = static_cast<std::uint32_t>(std::min<pyb::ssize_t>(array.shape(0), 1 << 30));
    image.width = static_cast<std::uint32_t>(std::min<pyb::ssize_t>(array.shape(1), 1 << 30));
    if (image.width == 0 || image.height == 0 || image.width > qv::viewer::post::kMaxHostImageSide ||
        image.height > qv::viewer::post::kMaxHostImageSide)
        raise_exception(PyExc_ValueError, std::string(name) + " must be 1 to " +
                                              std::to_string(qv::viewer::post::kMaxHostImageSide) + " pixels a side");
    // One straight copy is enough because row_major_floats has put the values in row order; size()
    // counts floats, so a 2 by 3 image copies 24.
    image.rgba.assign(array.data(), array.data() + array.size());
    return image;
}

// The copy length comes from `rgba`, so the image must hold exactly height * width * 4 floats or
// the copy would not match the new array.
pyb::array image_result(const HostImage& image) {
    pyb::array_t<float> out({pyb::ssize_t(image.height), pyb::ssize_t(image.width), pyb::ssize_t(4)});
    std::memcpy(out.mutable_data(), image.rgba.data(), image.rgba.size() * sizeof(float));
    return out;
}

// Stage, image, params and the device are all resolved before the stage name is compared, so a bad
// image is reported ahead of an unknown stage. `depth` is looked at only for "dof".
pyb::array terrain_post_for_test(const pyb::object& stage, const pyb::object& image, const pyb::object& depth,
                                 const pyb::object& params) {
    const std::string which = text_argument(stage, "stage");
    const HostImage input = image_argument(image, "image");
    const std::vector<float> values = float_list_argument(params, "params");
    const gpu::context::GpuContext& ctx = *unwrap(gpu::context::try_ctx());
    // An exact count is demanded before any stage indexes or copies `values`; the reads below
    // depend on it.
    const auto want = [&](std::size_t count) {
        if (values.size() != count)
            raise_exception(PyExc_ValueError, "stage " + which + " takes " + std::to_string(count) + " params");
    };
    if (which == "dof") {
        want(16);
        auto d = row_major_floats(typed_array_argument<float>(depth, "depth", 2));
        if (d.shape(0) != pyb::ssize_t(input.height) || d.shape(1) != pyb::ssize_t(input.width))
            raise_exception(PyExc_ValueError, "depth must have the image's height and width");
        qv::viewer::post::DofPassUniforms u{};
        // The params are laid over the struct in memory order. Sixteen floats are 64 bytes, so a
        // larger DofPassUniforms would read past the list unless the count above grows too.
        std::memcpy(&u, values.data(), sizeof(u));
        // The span borrows from `d`, which stays alive until the pass has returned.
        const std::span<const float> texels(d.data(), static_cast<std::size_t>(d.size()));
        return image_result(unwrap(qv::viewer::post::run_dof_direction_on_image(ctx.device(), ctx.queue(), input, texels, u)));
    }
    if (which == "lens") {
        want(5);
        const qv::viewer::post::LensValues lens{values[0], values[1], values[2], values[3], values[4]};
        return image_result(unwrap(qv::viewer::post::run_lens_on_image(ctx.device(), ctx.queue(), input, lens)));
    }
    if (which == "motion_blur") {
        want(1);
        // The test is written as a negation so that NaN, which fails every comparison, is refused
        // as well.
        if (!(values[0] >= 0.0f && values[0] <= 4294967295.0f))
            raise_exception(PyExc_ValueError, "the sample count must be a u32");
        // The cast drops a fraction: 8.7 runs with 8 samples.
        return image_result(unwrap(qv::viewer::post::run_motion_blur_resolve_on_image(
            ctx.device(), ctx.queue(), input, static_cast<std::uint32_t>(values[0]))));
    }
    raise_exception(PyExc_ValueError, "unknown stage " + which);
}

}  // namespace

#endif

void contribute_terrain_post_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    // The default empty params suit no stage, since each one demands 16, 5 or 1 values; leaving
    // them out ends in a ValueError.
    add_function(catalog, "_viewer_terrain_post_for_test", "stage, image, depth=None, params=()", &terrain_post_for_test,
                 pyb::arg("stage"), pyb::arg("image"), pyb::arg("depth") = pyb::none(),
                 pyb::arg("params") = pyb::tuple());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::viewer
