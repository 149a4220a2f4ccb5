// A software rasteriser (lavapipe) compiles a pipeline's fragment stage when
// its first draw runs on the queue, one variant per set of bound texture
// formats, view dimensions, power-of-two sides, level counts, sampler states
// and target formats. The terrain's shading program is the largest such
// compile of a first clipmap frame (over a second from an empty shader
// cache, a third of a second from a kept one), and the frame's forward
// submission paid it after the frame's inputs were made, while the queue
// had stood idle through much of that CPU work.
//
// The shading program's warm-up makes, on the calling thread before the
// frame's inputs, what the shading pass will bind or stand-ins formatted
// exactly as it: the frame's own material textures and samplers, the
// scene's shadow atlas, reflection target and surface samples at the
// frame's size, stand-in heights, sky and aerial tables whose sides are
// powers of two where the frame's are. A side thread then draws one
// full-screen triangle with the program into a 1 x 1 target of the frame's
// formats as soon as the program's foreseen compile is over and the
// frame's lighting maps are made, so the queue compiles the variant the
// frame draws with while the calling thread still makes the geometry.
// Nothing the frame reads or shows is written.
//
// Where the helper device pays (gpu/context/helper_device.hpp) and the
// driver's shader cache is on, the same draw is made on the helper device
// instead, over a scene of its own and stand-ins of the shapes of what the
// frame binds: the helper's queue compiles the variant, the driver keeps
// it in its cache, and the frame's own draw finds it there while the
// frame's queue never stops for the compile.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/passes/frame_types.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Whether the frame's settings are ones whose shading bindings the warm-up
// stands in for exactly (no water mask, probes, height AO or sun
// visibility passes, VODUZA sky or height-curve table, which bind what only
// the frame makes) and that shade through the samples (not through the
// visibility buffer, nor a planetary clipmap); the other frames are not
// warmed up.
bool surface_shade_warm_up_stands_in_for(const TerrainFrameInputs& in, const TerrainProgramFeatures& features);

// Whether the scene's device compiles shaders at their first draw (a
// software adapter) and the shading program for `features` is not made yet.
bool surface_shade_warm_up_helps(TerrainScene& scene, const TerrainProgramFeatures& features);

// The warm-up's side thread, owned by the frame: joined before the frame's
// passes, or when the frame fails before them (a thread still waiting for
// the program's compile gives up then). What the warm-up meets is reported nowhere: the frame
// makes its program itself and reports its own errors.
class SurfaceShadeWarmUp {
public:
    // Makes the stand-ins and starts the thread; none when something the
    // warm-up needs cannot be made.
    static std::unique_ptr<SurfaceShadeWarmUp> start(TerrainScene& scene, const TerrainFrameInputs& in,
                                                     const TerrainProgramFeatures& features);
    // Waits for the warm-up to be drawn (or given up). The frame calls it
    // before its passes, so that its shading pass draws after the warm-up,
    // with the program the warm-up took; a warm-up drawn beside is waited
    // for (until its draw has executed) only before the forward pass
    // submits its draws, so that the frame's earlier passes run meanwhile.
    void finish();
    // Whether it is drawn on the helper device.
    bool beside() const noexcept { return beside_; }
    // Stops a warm-up still waiting for its program and joins its thread.
    ~SurfaceShadeWarmUp();
    SurfaceShadeWarmUp(const SurfaceShadeWarmUp&) = delete;
    SurfaceShadeWarmUp& operator=(const SurfaceShadeWarmUp&) = delete;

    struct StandIns;
    struct Beside;

private:
    explicit SurfaceShadeWarmUp(std::unique_ptr<StandIns> stand_ins);
    void run(TerrainScene& scene, TerrainProgramFeatures features);
    void run_beside(TerrainScene& scene, const TerrainFrameInputs& in, TerrainProgramFeatures features,
                    const Beside& beside);

    std::unique_ptr<StandIns> stand_ins_;
    std::atomic<bool> stop_{false};
    bool beside_ = false;
    std::thread thread_;
};

}  // namespace qv::terrain::renderer
