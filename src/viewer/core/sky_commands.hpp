// The sky commands applied to the viewer's sky settings.
#pragma once

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/core/sky_params.hpp"

namespace qv::viewer {

// True when `command` is one of the sky commands (then applied); other
// commands leave the settings alone.
bool apply_sky_command(SkySettings& settings, const commands::ViewerCmd& command);

}  // namespace qv::viewer
