/*
 * Maps a capture kind to the function that runs it and to the text that opens its failure line.
 * Both switches cover the same eight kinds and have no default case, so compilers that check enum
 * switches can warn when a new kind lacks its case.
 */
#include "viewer/core/capture_procedures.hpp"

#include "viewer/core/ambient_occlusion_captures.hpp"
#include "viewer/core/gi_stack_capture.hpp"
#include "viewer/core/ssgi_cornell_capture.hpp"
#include "viewer/core/ssgi_temporal_capture.hpp"
#include "viewer/core/ssr_glossy_capture.hpp"

namespace qv::viewer {

CaptureProcedure default_capture_procedure(CaptureKind kind) {
    switch (kind) {
        case CaptureKind::P51Cornell: return capture_p51_cornell_split;
        case CaptureKind::P51Grid: return capture_p51_ao_grid;
        case CaptureKind::P51Sweep: return capture_p51_param_sweep;
        case CaptureKind::P52SsgiCornell: return capture_p52_ssgi_cornell;
        case CaptureKind::P52SsgiTemporal: return capture_p52_ssgi_temporal;
        case CaptureKind::P54GiStack: return capture_p54_gi_stack_ablation;
        case CaptureKind::P53SsrGlossy: return capture_p53_ssr_glossy;
        case CaptureKind::P53SsrThickness: return capture_p53_ssr_thickness_ablation;
    }
    // A value outside the cases gets an empty function, which tests false and throws
    // std::bad_function_call if called, so test it before the call.
    return {};
}

// The views refer to string literals, so they stay valid for the whole program.
std::string_view capture_failure_prefix(CaptureKind kind) noexcept {
    switch (kind) {
        case CaptureKind::P51Cornell: return "[P5.1] Cornell split failed: ";
        case CaptureKind::P51Grid: return "[P5.1] AO grid failed: ";
        case CaptureKind::P51Sweep: return "[P5.1] AO sweep failed: ";
        case CaptureKind::P52SsgiCornell: return "[P5.2] SSGI Cornell capture failed: ";
        case CaptureKind::P52SsgiTemporal: return "[P5.2] SSGI temporal compare failed: ";
        case CaptureKind::P53SsrGlossy: return "[P5.3] SSR glossy capture failed: ";
        case CaptureKind::P53SsrThickness: return "[P5.3] SSR thickness capture failed: ";
        case CaptureKind::P54GiStack: return "[P5.4] GI stack ablation capture failed: ";
    }
    return "[P5] capture failed: ";
}

}  // namespace qv::viewer
