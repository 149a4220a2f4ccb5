// The Python classes of frames that Python itself cannot produce yet
// (HdrFrame, AovFrame, half-float Frames), exercised in an embedded
// interpreter over frames built natively on the process GPU context.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "support/frame_fixture.hpp"
#include "py/frames/frame_objects.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

class FrameBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pyb::list path = pyb::module_::import("sys").attr("path");
        if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
        pyb::module_::import("_quarvex");
        auto ctx = gpu::context::try_ctx();
        if (!ctx.ok()) GTEST_SKIP() << ctx.error().display();
        ctx_ = *ctx;
    }

    gpu::resources::TrackedTexture texture(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                                      const std::vector<std::uint8_t>& bytes) {
        gpu::resources::TrackedTexture made =
            gpu::resources::tracked_create_texture(ctx_->device(),
                                              gpu::texture_2d("frame binding test texture", width, height, format,
                                                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst))
                .value();
        gpu::write_texture(ctx_->queue(), {.texture = made.texture()}, bytes,
                           {0, static_cast<std::uint32_t>(bytes.size() / height), height}, {width, height, 1});
        return made;
    }
    gpu::resources::TrackedTexture halves(std::uint32_t width, std::uint32_t height, const std::vector<float>& rgba) {
        return texture(WGPUTextureFormat_RGBA16Float, width, height, render::frames::testing::half_bytes(rgba));
    }

    // Runs Python test code with the given names; a failing assert fails the test.
    void run(const char* code, pyb::dict names) {
        names["__builtins__"] = pyb::module_::import("builtins");
        try {
            pyb::exec(code, names);
        } catch (const pyb::error_already_set& e) {
            ADD_FAILURE() << e.what();
        }
    }

    const gpu::context::GpuContext* ctx_ = nullptr;
};

TEST_F(FrameBindingsTest, AovFramesHandBackShapedArrays) {
    render::frames::AovTextures textures;
    textures.albedo = halves(2, 1, {0.25f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f});
    textures.normal = halves(2, 1, {0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f});
    textures.depth = halves(2, 1, {0.25f, 0.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f});
    textures.source_id = texture(WGPUTextureFormat_R32Uint, 2, 1, {7, 0, 0, 0, 0, 0, 0, 0});
    pyb::dict names;
    names["aov"] = frames::aov_frame_to_python(render::frames::AovFrame(ctx_->device(), ctx_->queue(), std::move(textures), 2, 1));
    run(R"py(
import numpy as np
assert aov.size == (2, 1)
assert (aov.has_albedo, aov.has_normal, aov.has_depth, aov.has_source_id) == (True, True, True, True)
albedo, normal, depth, ids = aov.albedo(), aov.normal(), aov.depth(), aov.source_id()
assert albedo.shape == (1, 2, 3) and albedo.dtype == np.float32, (albedo.shape, albedo.dtype)
assert albedo.tolist() == [[[0.25, 0.5, 1.0], [0.0, 1.0, 0.5]]]
assert normal.tolist() == [[[0.0, 0.0, 1.0], [-1.0, 1.0, 0.0]]]
assert depth.shape == (1, 2) and depth.dtype == np.float32 and depth.tolist() == [[0.25, 5.0]]
assert ids.shape == (1, 2) and ids.dtype == np.uint32 and ids.tolist() == [[7, 0]]
assert repr(aov) == "AovFrame(width=2, height=1, albedo=true, normal=true, depth=true, source_id=true)"
)py",
        names);
}

TEST_F(FrameBindingsTest, AovFrameSavesAndRefusals) {
    render::frames::AovTextures textures;
    textures.depth = halves(2, 1, {0.25f, 0.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f});
    pyb::dict names;
    names["aov"] = frames::aov_frame_to_python(render::frames::AovFrame(ctx_->device(), ctx_->queue(), std::move(textures), 2, 1));
    names["beauty"] = frames::frame_to_python(render::frames::Frame(ctx_->device(), ctx_->queue(),
                                                    texture(WGPUTextureFormat_RGBA8Unorm, 2, 1, std::vector<std::uint8_t>(8)),
                                                    2, 1, WGPUTextureFormat_RGBA8Unorm));
    names["wide"] = frames::frame_to_python(render::frames::Frame(ctx_->device(), ctx_->queue(),
                                                  texture(WGPUTextureFormat_RGBA8Unorm, 3, 1, std::vector<std::uint8_t>(12)),
                                                  3, 1, WGPUTextureFormat_RGBA8Unorm));
    run(R"py(
import os, tempfile

def raises(kind, call, text):
    try:
        call()
    except kind as err:
        assert text in str(err), str(err)
    else:
        raise AssertionError("no " + kind.__name__)

with tempfile.TemporaryDirectory() as folder:
    aov.save_all(os.path.join(folder, "new"), "shot")
    assert os.listdir(os.path.join(folder, "new")) == ["shot_depth.png"]
    aov.save_exr(os.path.join(folder, "all.exr"), beauty)
    assert os.path.getsize(os.path.join(folder, "all.exr")) > 0
    raises(TypeError, lambda: aov.save_exr(os.path.join(folder, "x.exr"), "beauty"), "'beauty_frame'")
    raises(TypeError, lambda: aov.save_depth(b"x.png"), "'path'")
    raises(ValueError, lambda: aov.save_exr(os.path.join(folder, "x.exr"), wide),
           "beauty frame size (3, 1) does not match AOV size (2, 1)")
    raises(RuntimeError, aov.albedo, "readback failed: Albedo AOV not available")
    raises(RuntimeError, aov.source_id,
           "Source-id AOV not available (enable AovSettings.source_id before rendering)")
    assert sorted(os.listdir(folder)) == ["all.exr", "new"]
)py",
        names);
}

TEST_F(FrameBindingsTest, HdrAndHalfFloatFrames) {
    pyb::dict names;
    names["hdr"] = frames::hdr_frame_to_python(
        render::frames::HdrFrame(ctx_->device(), ctx_->queue(), halves(1, 2, {1.5f, -2.0f, 0.0f, 1.0f, 0, 0, 0, 0}), 1, 2));
    names["half"] = frames::frame_to_python(render::frames::Frame(ctx_->device(), ctx_->queue(), halves(1, 1, {0.5f, 0, 0, 1}), 1, 1,
                                                  WGPUTextureFormat_RGBA16Float));
    run(R"py(
import os, tempfile
import numpy as np

def raises(kind, call, text):
    try:
        call()
    except kind as err:
        assert str(err) == text, str(err)
    else:
        raise AssertionError("no " + kind.__name__)

assert hdr.size == (1, 2) and repr(hdr) == "HdrFrame(width=1, height=2)"
values = hdr.to_numpy_f32()
assert values.shape == (2, 1, 4) and values.dtype == np.float32
assert values.tolist() == [[[1.5, -2.0, 0.0, 1.0]], [[0.0, 0.0, 0.0, 0.0]]]
with tempfile.TemporaryDirectory() as folder:
    hdr.save(os.path.join(folder, "hdr.exr"))
    half.save(os.path.join(folder, "half.exr"))
    assert sorted(os.listdir(folder)) == ["half.exr", "hdr.exr"]
    raises(ValueError, lambda: hdr.save(os.path.join(folder, "hdr")), "expected .exr extension for HDR frame save")
    raises(ValueError, lambda: half.save(os.path.join(folder, "half.png")),
           "expected .exr extension for RGBA16F frame save, got .png")
raises(RuntimeError, half.to_numpy, "to_numpy for RGBA16F frames is not implemented yet")
assert half.format() == "Rgba16Float"
assert half._repr_png_() is None
)py",
        names);
}

}  // namespace
}  // namespace qv::py
