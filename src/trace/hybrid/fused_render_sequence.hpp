// The fused render of a sequence of views (the fused tracer's
// `render_fused_sequence`), with a seam for the page servicing of its
// tiles, so that paging limits can be reached with a scripted service.
#pragma once

#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

class HybridPathTracer;
struct FusedRenderDesc;
struct FusedRenderOutput;

namespace render_fused {

class FusedPageServicing;
class FusedSkySource;

// The sequence on `tracer`; every tile's pages are serviced by `servicing`
// when one is given (under the scene's paging policy), else by the fused
// GPU state the sequence builds.
Result<std::vector<FusedRenderOutput>> render_fused_sequence_with(const HybridPathTracer& tracer,
                                                                  std::span<const FusedRenderDesc> views,
                                                                  const FusedSkySource& sky,
                                                                  FusedPageServicing* servicing);

}  // namespace render_fused

}  // namespace qv::trace::hybrid
