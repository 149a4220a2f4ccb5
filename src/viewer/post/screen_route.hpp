// The screen frame's way through its finishing stages: which texture the
// main pass draws into, what temporal anti-aliasing, volumetrics, depth of
// field and the lens read and write, and which stages must be left out of
// this frame because a texture they need could not be made. Every stage
// reads what the one before it wrote, and the last one writes the target
// view, so the frame never presents a target nothing wrote.
#pragma once

#include <string>
#include <vector>

namespace qv::viewer::post {

// The frame's colour textures.
enum class Surface {
    Target,            // the view the frame presents
    PostIntermediate,  // the lens pass's intermediate texture
    DofInput,          // the depth-of-field pass's input texture
    TaaOutput,         // the history texture the resolve wrote
};

// What the frame wants (its decisions) and what exists.
struct ScreenStages {
    bool taa = false;
    bool volumetrics = false;
    bool dof = false;
    bool lens = false;
    bool post_intermediate = false;  // the lens pass and its intermediate texture exist
    bool dof_input = false;          // the depth-of-field pass and its input texture exist
};

enum class DofRecording {
    None,
    TwoPasses,  // from the input texture, through the pass's second texture
    Apply,      // the pass's own apply, from the resolve's output
};

enum class Finish {
    None,              // an earlier stage wrote the target view
    LensFromDofInput,  // the lens pass from the depth-of-field input into the target
    LensFromTaa,       // the lens pass from the resolve's output into the target
    LensFinal,         // the lens pass from its intermediate into the target
};

struct ScreenRoute {
    Surface main = Surface::Target;
    bool taa = false;  // reads the post intermediate, writes the resolve's output
    bool volumetrics = false;
    Surface volumetrics_input = Surface::Target;
    Surface volumetrics_output = Surface::Target;
    DofRecording dof = DofRecording::None;
    Surface dof_output = Surface::Target;
    Finish finish = Finish::None;
    // The stages the frame wanted and leaves out for want of a texture.
    std::vector<std::string> skipped;
};

ScreenRoute screen_route(const ScreenStages& stages);

}  // namespace qv::viewer::post
