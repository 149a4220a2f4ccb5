#include "terrain/renderer/aov_render.hpp"
#include "terrain/renderer/scene/material_vt_frame.hpp"

#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/offline_session.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

Result<TerrainAovFrameResult> render_internal_with_aov(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (in.params == nullptr)
        return unexpected(Error::invalid_argument("a terrain frame needs a material set, lighting and settings"));
    TerrainFrameInputs inputs = in;
    inputs.aov = aov_request(in.params->decoded.aov);
    QV_TRY_ASSIGN(frame, render_internal(scene, inputs));
    TerrainAovFrameResult result;
    result.output = std::move(frame.output);
    result.width = frame.width;
    result.height = frame.height;
    result.format = frame.format;
    result.albedo = std::move(frame.albedo);
    result.normal = std::move(frame.normal);
    result.depth = std::move(frame.depth);
    result.source_id = std::move(frame.source_id);
    return result;
}

Result<TerrainAovFrameResult> render_with_aov(TerrainScene& scene, const OneShotRender& render) {
    QV_TRY(refuse_while_offline_session_active(scene));
    if (render.params != nullptr) QV_TRY(check_aov_shading(*render.params));
    if (render.params != nullptr && render.material_set != nullptr)
        QV_TRY(validate_material_vt_request(scene, *render.params,
                                            static_cast<std::uint32_t>(render.material_set->material_count())));
    QV_TRY_ASSIGN(ibl, prepare_ibl_bind_group(scene, *render.environment));
    TerrainFrameInputs inputs{render.material_set, &ibl.bind_group, render.params, render.heightmap,
                              render.water_mask,   render.time_seconds, nullptr,   render.environment};
    inputs.contract_label = "terrain.render_internal_with_aov";
    inputs.height_pages = render.height_pages;
    return render_internal_with_aov(scene, inputs);
}

}  // namespace qv::terrain::renderer
