/*
 * Turns JSON label objects into staged labels and hands those to the label store as a separate
 * step. Decoding picks the payload type from "kind" and yields a variant; staging runs the same
 * decoding, tests the world points of the result and only then moves the payload into one of two
 * store-ready shapes, anchored or path. Nothing before install_review_labels touches the store, so
 * a caller can stage a whole list and drop it on an error with nothing to remove.
 */
#include "viewer/scene_review/review_labels.hpp"

#include <type_traits>
#include <utility>

#include "text/labels/given_style.hpp"
#include "viewer/camera/frame_anchor.hpp"
#include "viewer/scene_review/preset_json.hpp"

namespace qv::viewer::scene_review {

using ipc_records::optional_member;
using ipc_records::required_member;

#define QV_WIRE_TABLES
#include "viewer/scene_review/review_labels.inc"

namespace {

// The kinds decode to different types, so a success is wrapped in the common variant here, while
// an error text passes through unchanged.
template <class Payload>
Result<ReviewLabelPayload, std::string> decode_as(const foundation::json::Value& label) {
    auto decoded = ipc_records::decode_record<Payload>(label);
    if (!decoded) return unexpected(std::move(decoded).error());
    return ReviewLabelPayload{std::move(decoded).value()};
}

StagedReviewLabel staged_from(PointLabelPayload p) {
    // Braced initialisers run left to right, so the text has already been moved out of p when the
    // style is computed from it.
    return AnchoredReviewLabel{std::move(p.text), p.world_pos, qv::text::labels::point_label_style(p)};
}

StagedReviewLabel staged_from(LineLabelPayload p) {
    const qv::text::labels::LabelStyle style = qv::text::labels::line_label_style(p);
    return PathReviewLabel{std::move(p.text), std::move(p.polyline), style, p.repeat_distance.value_or(0.0f),
                           p.placement == "along"};
}

// A curved label always follows its path, without repeats or zoom limits.
StagedReviewLabel staged_from(CurvedLabelPayload p) {
    return PathReviewLabel{std::move(p.text), std::move(p.polyline), qv::text::labels::text_label_style(p), 0.0f, true};
}

StagedReviewLabel staged_from(CalloutLabelPayload p) {
    return AnchoredReviewLabel{std::move(p.text), p.anchor, qv::text::labels::callout_label_style(p)};
}

}  // namespace

Result<ReviewLabelPayload, std::string> decode_review_label(const foundation::json::Value& label) {
    const foundation::json::Value* kind = find_member(&label, "kind");
    // The null test has to come first because the second operand dereferences the pointer; past
    // this check kind->string holds the name.
    if (!kind || kind->kind != foundation::json::Kind::String)
        return unexpected(std::string("Review label payload missing 'kind'"));
    const std::string& name = kind->string;
    if (name == "point") return decode_as<PointLabelPayload>(label);
    if (name == "line") return decode_as<LineLabelPayload>(label);
    if (name == "curved") return decode_as<CurvedLabelPayload>(label);
    if (name == "callout") return decode_as<CalloutLabelPayload>(label);
    return unexpected("Unsupported review label kind: " + name);
}

std::vector<WorldPoint> payload_world_points(const ReviewLabelPayload& payload) {
    return std::visit(
        [](const auto& p) -> std::vector<WorldPoint> {
            using P = std::decay_t<decltype(p)>;
            // The final branch serves both line and curved payloads through their common member
            // name. A new payload type without a polyline would fail to compile here.
            if constexpr (std::is_same_v<P, PointLabelPayload>) return {p.world_pos};
            else if constexpr (std::is_same_v<P, CalloutLabelPayload>) return {p.anchor};
            else return p.polyline;
        },
        payload);
}

Result<std::vector<WorldPoint>, std::string> review_label_world_points(const foundation::json::Value& label) {
    auto payload = decode_review_label(label);
    if (!payload) return unexpected(std::move(payload).error());
    return payload_world_points(*payload);
}

Result<StagedReviewLabel, std::string> stage_review_label(const foundation::json::Value& label, const foundation::math::DVec3& origin) {
    auto payload = decode_review_label(label);
    if (!payload) return unexpected(std::move(payload).error());
    const camera::RenderFrameAnchor frame{origin};
    // The points are a copy, so the payload is still whole for the move below. The first point
    // that fails ends the staging; an empty polyline has none to fail and passes.
    for (const WorldPoint& point : payload_world_points(*payload))
        if (const auto error = camera::check_frame_point(frame, camera::CoordRole::Content, foundation::math::from_array(point)))
            return unexpected(error->text());
    // The visitor takes a non-const reference so that the text and vertices can be moved out; the
    // payload is spent afterwards.
    return std::visit([](auto& p) { return staged_from(std::move(p)); }, *payload);
}

std::vector<qv::text::labels::LabelId> install_review_labels(qv::text::labels::LabelManager& store,
                                                   std::vector<StagedReviewLabel> staged) {
    std::vector<qv::text::labels::LabelId> ids;
    ids.reserve(staged.size());
    for (StagedReviewLabel& label : staged) {
        if (auto* anchored = std::get_if<AnchoredReviewLabel>(&label)) {
            ids.push_back(store.add_point_label_with_id(std::nullopt, std::move(anchored->text), anchored->world_pos,
                                                        anchored->style));
        } else {
            // With two alternatives, a label that is not anchored holds a path. A third
            // alternative would make std::get throw here, after earlier labels had already been
            // added.
            auto& path = std::get<PathReviewLabel>(label);
            ids.push_back(store.add_line_label_with_id(
                std::nullopt, std::move(path.text), std::move(path.polyline), path.style, path.repeat_distance,
                path.along_path ? qv::text::labels::LinePlacement::Along : qv::text::labels::LinePlacement::Default));
        }
    }
    return ids;
}

}  // namespace qv::viewer::scene_review
