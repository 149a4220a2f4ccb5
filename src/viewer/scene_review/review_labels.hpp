// The labels of a scene review. Each is a JSON object whose "kind" names one
// of four payloads: a point label, a line label along a polyline, a curved
// label that always follows its polyline, and a callout at an anchor with an
// optional leader offset. A payload decodes by the remote records' rules
// (unknown members skipped, null as not given, the decoder's own fault
// texts); staging checks its world points against the render frame the
// next frame will draw in and fills in the label style, so that nothing is
// added to the label store until every label of a review has staged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "foundation/math/vector.hpp"
#include "text/labels/label_manager.hpp"
#include "text/labels/label_style.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::scene_review {

using WorldPoint = std::array<double, 3>;
using Colour = std::array<float, 4>;
using Pair = std::array<float, 2>;

#define QV_WIRE_DECLARE
#include "viewer/scene_review/review_labels.inc"

using ReviewLabelPayload = std::variant<PointLabelPayload, LineLabelPayload, CurvedLabelPayload, CalloutLabelPayload>;

// A point or callout, ready for the label store.
struct AnchoredReviewLabel {
    std::string text;
    WorldPoint world_pos{};
    qv::text::labels::LabelStyle style;
};

// A line or curved label, ready for the label store.
struct PathReviewLabel {
    std::string text;
    std::vector<WorldPoint> polyline;
    qv::text::labels::LabelStyle style;
    float repeat_distance = 0.0f;
    bool along_path = false;
};

using StagedReviewLabel = std::variant<AnchoredReviewLabel, PathReviewLabel>;

// The payload of a label object. Faults: "Review label payload missing
// 'kind'" (no "kind" or not a string), "Unsupported review label kind: K"
// (the kinds are "point", "line", "curved" and "callout", matched exactly),
// else the decoder's text for the first bad member ("missing field `text`").
Result<ReviewLabelPayload, std::string> decode_review_label(const foundation::json::Value& label);

// The world points a payload occupies, in order: a point's position, a
// callout's anchor, every vertex of a polyline (none for an empty one).
std::vector<WorldPoint> payload_world_points(const ReviewLabelPayload& payload);
// The same for a label object, or its decoding fault.
Result<std::vector<WorldPoint>, std::string> review_label_world_points(const foundation::json::Value& label);

// The label decoded, its world points checked against the render frame at
// `origin` (each finite and within kMaxFrameResidual of it on every axis;
// the fault is the frame error's text with the role Content), and its style
// filled in: what the payload does not give keeps the default of the label
// style (size 14, dark text on a light halo, the whole zoom range).
// Callouts keep the default halo and priority and draw a leader exactly when
// they give an offset; curved labels always follow their polyline, without
// repeats; a line label follows its polyline only when its "placement" is
// exactly "along". Values are passed on unclamped: the label store applies
// its own limits.
Result<StagedReviewLabel, std::string> stage_review_label(const foundation::json::Value& label, const foundation::math::DVec3& origin);

// Adds the staged labels in order, each under a fresh id of the store, and
// returns their ids in the same order.
std::vector<qv::text::labels::LabelId> install_review_labels(qv::text::labels::LabelManager& store,
                                                   std::vector<StagedReviewLabel> staged);

}  // namespace qv::viewer::scene_review
