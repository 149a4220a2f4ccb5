#include "viewer/text_commands/command_summary.hpp"

namespace qv::viewer::text {

namespace {

// It names fewer words than the language reads (hud, lit-rough, lit-debug,
// fog-half, fog-edges, fog-upsigma, terrain, the GI queries and weights,
// gi-stack): the help stays short.
constexpr std::string_view kSummary =
    "Commands:\n"
    "  :gi <ssao|ssgi|ssr> <on|off>\n"
    "  :viz <material|normal|depth|gi|lit>\n"
    "  :viz-depth-max <float>\n"
    "  :ibl <on|off|load <path>|intensity <f>|rotate <deg>|cache <dir>|res <u32>>\n"
    "  :brdf <lambert|phong|ggx|disney>\n"
    "  :snapshot [path]\n"
    "  :obj <path> | :gltf <path>\n"
    "  :sky off|on|preetham|hosek-wilkie | :sky-turbidity <f> | :sky-ground <f> | :sky-exposure <f> | "
    ":sky-sun <f>\n"
    "  :fog <on|off> | :fog-density <f> | :fog-g <f> | :fog-steps <u32> | :fog-shadow <on|off> | "
    ":fog-temporal <0..0.9> | :fog-mode <raymarch|froxels> | :fog-preset <low|med|high>\n"
    "  :oit <auto|wboit|dual_source|off> (Order-Independent Transparency)\n"
    "  Lit:  :lit-sun <float> | :lit-ibl <float>\n"
    "  SSAO: :ssao-technique <ssao|gtao> | :ssao-radius <f> | :ssao-intensity <f> | :ssao-composite <on|off> | "
    ":ssao-mul <0..1>\n"
    "  SSGI: :ssgi-steps <u32> | :ssgi-radius <f> | :ssgi-half <on|off> | :ssgi-temporal <on|off> | "
    ":ssgi-temporal-alpha <0..1> | :ssgi-edges <on|off> | :ssgi-upsample-sigma-depth <f> | "
    ":ssgi-upsample-sigma-normal <f>\n"
    "  SSR:  :ssr-max-steps <u32> | :ssr-thickness <f>\n"
    "  P5:   :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness>\n"
    "  :quit\n";

}  // namespace

std::string_view command_summary() noexcept { return kSummary; }

}  // namespace qv::viewer::text
