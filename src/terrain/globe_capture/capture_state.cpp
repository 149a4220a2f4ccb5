#include "terrain/globe_capture/capture_state.hpp"

#include <utility>

namespace qv::terrain::globe_capture {

std::vector<std::string> RidevPendingCapture::pop_validation_errors() {
    std::vector<std::string> errors;
    while (!scopes_.empty()) {
        std::unique_ptr<gpu::ValidationScope> scope = std::move(scopes_.back());
        scopes_.pop_back();
        auto verdict = scope->close();
        if (!verdict) {
            errors.push_back(verdict.error().is_out_of_memory() ? std::string("Out of Memory")
                                                                : verdict.error().message());
        } else if (*verdict) {
            errors.push_back(**verdict);
        }
    }
    return errors;
}

std::vector<terrain::globe_scene::CaptureSubmission> capture_submissions(const RidevPendingCapture& pending) {
    std::vector<terrain::globe_scene::CaptureSubmission> out;
    out.reserve(pending.frames.size());
    for (const RidevFrameCapture& frame : pending.frames)
        out.push_back({frame.submitted, frame.submission_ordinal, frame.anchor_ecef});
    return out;
}

}  // namespace qv::terrain::globe_capture
