#include "viewer/text_commands/command_summary.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "viewer/commands/brdf_model.hpp"
#include "viewer/commands/viz_mode.hpp"

namespace qv::viewer::text_commands {

namespace {

// The lines of the help, in order, each with its heading; the command list
// puts each command's part on one of them (its QV_HELP lines).
enum class HelpLine { Gi, Viz, VizDepthMax, Ibl, Brdf, Snapshot, Models, Sky, Fog, Oit, Lit, Ssao, Ssgi, Ssr, P5, Quit };

constexpr std::array<std::string_view, 16> kHeadings{
    "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  Lit:  ", "  SSAO: ", "  SSGI: ", "  SSR:  ", "  P5:   ",
    "  "};
static_assert(kHeadings.size() == static_cast<std::size_t>(HelpLine::Quit) + 1);

// A part is its text, or a word and the names of a word table (the same
// table the console reads the word's argument from).
struct HelpPart {
    HelpLine line;
    int rank;
    std::string_view text;
    std::string (*choices)() = nullptr;
};

template <const auto& Words>
std::string choice_names() {
    std::string names;
    for (const auto& words : Words) {
        if (!names.empty()) names += '|';
        names += words.name;
    }
    return names;
}

constexpr HelpPart kParts[] = {
#define QV_HELP(line, rank, text) {HelpLine::line, rank, text},
#define QV_HELP_CHOICE(line, rank, word, Words) {HelpLine::line, rank, word, &choice_names<commands::Words>},
#include "viewer/commands/command_list.inc"
};

std::string part_text(const HelpPart& part) {
    if (!part.choices) return std::string(part.text);
    return std::string(part.text) + " <" + part.choices() + ">";
}

// It names fewer words than the language reads (hud, lit-rough, lit-debug,
// fog-half, fog-edges, fog-upsigma, terrain, the GI queries and weights,
// gi-stack): the help stays short.
std::string summary_text() {
    std::array<HelpPart, std::size(kParts)> parts{};
    std::copy(std::begin(kParts), std::end(kParts), parts.begin());
    std::stable_sort(parts.begin(), parts.end(), [](const HelpPart& a, const HelpPart& b) {
        return a.line != b.line ? a.line < b.line : a.rank < b.rank;
    });
    std::string text = "Commands:\n";
    for (std::size_t at = 0; at < parts.size(); ++at) {
        const bool first = at == 0 || parts[at - 1].line != parts[at].line;
        text += first ? kHeadings[static_cast<std::size_t>(parts[at].line)] : std::string_view(" | ");
        text += part_text(parts[at]);
        if (at + 1 == parts.size() || parts[at + 1].line != parts[at].line) text += '\n';
    }
    return text;
}

}  // namespace

std::string_view command_summary() noexcept {
    static const std::string summary = summary_text();
    return summary;
}

}  // namespace qv::viewer::text_commands
