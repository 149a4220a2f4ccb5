/*
 * Each of the two functions lists library paths in join order and hands them to assemble_parts,
 * the flag on a part choosing whether its include lines are dropped. Nothing is cached, so each
 * call builds its text anew, and a path absent from the library throws std::logic_error through
 * required_text.
 */
#include "shaders/hybrid_sources.hpp"

#include <array>

#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {

std::string hybrid_kernel() {
    // The inverse module and the proof target hybrid_terrain_traversal take this text too, so a
    // change of order or flag reaches both.
    const std::array<ShaderPart, 8> parts = {{
        {kSdfPrimitivesPath, required_text(kSdfPrimitivesPath), false},
        {kSdfOperationsPath, required_text(kSdfOperationsPath), true},
        {kHybridTraversalPath, required_text(kHybridTraversalPath), true},
        {kHybridTerrainTraversalPath, required_text(kHybridTerrainTraversalPath), true},
        {kCieTablePath, required_text(kCieTablePath), false},
        {kVoduzaSpectralReferencePath, required_text(kVoduzaSpectralReferencePath), false},
        {kFrameUniformsPath, required_text(kFrameUniformsPath), false},
        {kHybridKernelPath, required_text(kHybridKernelPath), true},
    }};
    return assemble_parts(parts);
}

std::string voduza_aerial_post() {
    const std::array<ShaderPart, 4> parts = {{
        {kDeterminismPath, required_text(kDeterminismPath), false},
        {kTonemapCommonPath, required_text(kTonemapCommonPath), false},
        {kAtmosphereEvaluationCorePath, required_text(kAtmosphereEvaluationCorePath), false},
        {kDezirududuAerialPath, required_text(kDezirududuAerialPath), false},
    }};
    return assemble_parts(parts);
}

}  // namespace qv::shaders
