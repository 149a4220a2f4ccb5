#include "viewer/post/screen_route.hpp"

namespace qv::viewer::post {

ScreenRoute screen_route(const ScreenStages& wanted) {
    ScreenRoute route;
    bool taa = wanted.taa, volumetrics = wanted.volumetrics, dof = wanted.dof, lens = wanted.lens;
    // The resolve, volumetrics and the lens draw through the post
    // intermediate; without it they are left out.
    if ((taa || volumetrics || lens) && !wanted.post_intermediate) {
        if (taa) route.skipped.push_back("taa");
        if (volumetrics) route.skipped.push_back("volumetrics");
        if (lens) route.skipped.push_back("lens");
        taa = volumetrics = lens = false;
    }
    // Depth of field blurs from its input texture, which volumetrics also
    // writes when the lens follows; without it both are left out.
    if (!wanted.dof_input) {
        if (dof) {
            route.skipped.push_back("dof");
            dof = false;
        }
        if (volumetrics && lens) {
            route.skipped.push_back("volumetrics");
            volumetrics = false;
        }
    }

    if (taa || volumetrics) route.main = Surface::PostIntermediate;
    else if (dof) route.main = Surface::DofInput;
    else if (lens) route.main = Surface::PostIntermediate;
    else route.main = Surface::Target;

    route.taa = taa;
    if (volumetrics) {
        route.volumetrics = true;
        route.volumetrics_input = taa ? Surface::TaaOutput : Surface::PostIntermediate;
        route.volumetrics_output = (lens || dof) ? Surface::DofInput : Surface::Target;
    }
    if (dof) {
        route.dof = (!taa || volumetrics) ? DofRecording::TwoPasses : DofRecording::Apply;
        route.dof_output = lens ? Surface::PostIntermediate : Surface::Target;
        route.finish = lens ? Finish::LensFinal : Finish::None;
        return route;
    }
    if (lens && volumetrics) route.finish = Finish::LensFromDofInput;
    else if (taa && !volumetrics) route.finish = Finish::LensFromTaa;
    else if (lens) route.finish = Finish::LensFinal;
    return route;
}

}  // namespace qv::viewer::post
