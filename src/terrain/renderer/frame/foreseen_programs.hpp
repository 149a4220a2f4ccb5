// The programs a frame's terrain draw will take, foreseen from the frame's
// settings before its inputs are made. Compiling the terrain's shading
// program takes about a second on a software rasteriser, and a first
// frame only learns which one it needs deep inside its forward pass, after
// its geometry and lighting inputs are made: started on side threads from
// what the settings say, the compile overlaps that work instead of
// following it.
//
// A foresight is only a head start: the draw still picks its programs from
// the values it binds, and takes a foreseen one only when it is the very
// one it would have compiled (the same description, so the same pipeline
// and the same pixels). A program foreseen wrongly costs CPU time, never a
// different picture.
#pragma once

#include <future>
#include <memory>
#include <optional>

#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/passes/forward/surface_shade_warm_up.hpp"
#include "terrain/renderer/passes/frame_types.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The deferred shading programs a frame shades its terrain with: the write
// program of its geometry and the shading program of its paths.
struct ForeseenSurfacePrograms {
    TerrainProgramFeatures features;
    SurfaceGeometry geometry = SurfaceGeometry::mesh_grid;
};

// What the frame's settings say it will shade through the surface samples
// with; none when they say it will not shade that way (several samples, a
// pass cache that may restore the draw, AOV layers, a device or scene
// without surface samples).
std::optional<ForeseenSurfacePrograms> foresee_surface_programs(const TerrainScene& scene,
                                                                const TerrainFrameInputs& in);

// Starts compiling, on side threads, the foreseen programs the scene has
// neither made nor begun. One foresight at a time: while the frame of an
// earlier one is not over, nothing more is started. Failures are left to the
// frame, which compiles in place and reports its own. Whether it started
// any (the frame then settles them once it is over).
bool start_foreseen_frame_programs(TerrainScene& scene, const TerrainFrameInputs& in);
// On a device that compiles shaders at their first draw, draws once with
// the programs of the frame's first submission its settings foresee, so the
// device compiles them before the frame draws: the clipmap caster of a
// clipmap frame in sun shadows (passes/shadow/caster_warm_up.hpp), and the
// write program of a clipmap frame shaded through the surface samples
// (passes/forward/surface_write_warm_up.hpp), which waits for its program's
// foreseen compile. The queue runs them in this order, as the frame's
// submissions need them.
// Nothing is reported: a frame whose program failed makes it in place and
// reports its own error.
void warm_up_foreseen_caster(TerrainScene& scene, const TerrainFrameInputs& in);
// The shading program of a clipmap frame shaded through the samples is
// warmed up from a side thread the frame owns (passes/forward/
// surface_shade_warm_up.hpp): it draws once the program's foreseen compile
// is over and the lighting maps are made. None when nothing is warmed up.
std::unique_ptr<SurfaceShadeWarmUp> warm_up_foreseen_surface_shade(TerrainScene& scene, const TerrainFrameInputs& in);
void warm_up_foreseen_surface_write(TerrainScene& scene, const TerrainFrameInputs& in);
// Called once the frame that started a foresight is over, drawn or failed:
// the programs it did not take were foreseen wrongly and are let go, and the
// next frame foresees again.
void settle_foreseen_frame_programs(TerrainScene& scene);

// The compute kernels a frame's forward pass makes before it draws (the
// sky's and the aerial table's, 50 to 100 ms of pipeline creation on a
// software rasteriser), made on a side thread from what the settings say
// while the frame makes its inputs; the pass then finds them made (or waits
// on the scene's lock for the one still being made). Joined when the frame
// is over; a kernel that fails there is made again, and reported, by the
// pass.
class ForeseenKernels {
public:
    ForeseenKernels(TerrainScene& scene, const TerrainFrameInputs& in);
    ~ForeseenKernels();
    ForeseenKernels(const ForeseenKernels&) = delete;
    ForeseenKernels& operator=(const ForeseenKernels&) = delete;

private:
    std::future<void> made_;
};

// A frame's foresight for its life: starts it when made, and settles what
// it started once the frame is over, drawn or failed. A caller that makes
// what the frame reads before the frame itself (a one-shot render's
// lighting maps) begins it first, so that the compiles overlap that work
// too; the frame's own foresight then finds it begun and starts nothing.
class FrameForesight {
public:
    FrameForesight(TerrainScene& scene, const TerrainFrameInputs& in);
    ~FrameForesight();
    FrameForesight(const FrameForesight&) = delete;
    FrameForesight& operator=(const FrameForesight&) = delete;

private:
    TerrainScene* started_ = nullptr;
};

}  // namespace qv::terrain::renderer
