// What an installed scene review puts into the scene: the base state with
// the content of every visible layer appended in declaration order, and the
// preset of the active variant in place of the base preset when the variant
// has one (an empty object too). A hidden layer's content is never copied,
// so nothing downstream checks or stages it.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "viewer/commands/scene_review_records.hpp"
#include "viewer/scene_review/review_registry.hpp"

namespace qv::viewer::scene_review {

// The registry's state validated, then its effective content; the fault is
// the validation message.
Result<commands::ViewerSceneBaseStateConfig, std::string> effective_review_state(const ViewerSceneReviewRegistry& registry);

// A JSON object kept as text, read back by the engine's JSON reader (its
// nesting limit included); the fault is the reader's text.
Result<foundation::json::Value, std::string> parse_object_text(const commands::JsonObjectText& object);

}  // namespace qv::viewer::scene_review
