// Loading a label glyph atlas: the image, its metrics document and the
// fonts it names are read and checked, the texture made and filled, and
// only then are the store's atlas and fonts replaced; any failure leaves
// the previous ones and is reported as the command's refusal.
#pragma once

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

class Viewer;

void load_label_atlas(Viewer& viewer, const commands::cmd::LoadLabelAtlas& command);

}  // namespace qv::viewer
