/*
 * Turns one typed line into viewer commands by trying groups of words in a fixed order: terrain,
 * the words of the command list, the GI group, then the words spelled out here. After terrain,
 * each group answers with an optional: nothing passes the line on, while a list, even an empty
 * one, ends the search. The terrain line can refuse with an error; the other words parsed here
 * fall back to an empty list, with or without a usage line. The helpers get the normalised line,
 * so the command word is lower-case while arguments keep their case.
 */
#include "viewer/text_commands/text_command.hpp"

#include <array>

#include "foundation/util/unicode_text.hpp"
#include "viewer/text_commands/gi_commands.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"
#include "viewer/text_commands/typed_words.hpp"
#include "viewer/text_commands/value_parsers.hpp"

namespace qv::viewer::text_commands {

namespace {

using Commands = std::vector<commands::ViewerCmd>;

Commands one(commands::ViewerCmd command) {
    Commands commands;
    commands.push_back(std::move(command));
    return commands;
}

// Stricter than names_word, whose plain ":fog" prefix would also claim ":fog-shadow" and the other
// longer fog words tried after it. ":sky" alone matches and leads to the usage line; a bare "sky"
// does not, as that form needs a blank after it.
bool is_exactly_or_names(std::string_view line, std::string_view word) {
    const std::string colon = ":" + std::string(word);
    return line == colon || line.starts_with(colon + " ") || line.starts_with(std::string(word) + " ");
}

// The terrain line's path: everything after the first white-space
// character, trimmed (inner white space belongs to the path).
std::string terrain_path(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        const auto code_point = foundation::util::decode_utf8_at(line, at);
        // A byte that does not decode counts as one character, so the scan still moves on and
        // ends.
        const std::size_t length = code_point ? code_point->length : 1;
        if (code_point && foundation::util::is_white_space(code_point->value)) return std::string(foundation::util::trim_white_space(line.substr(at + length)));
        at += length;
    }
    return {};
}

TextCommandOutcome parse_terrain(std::string_view line) {
    const std::string path = terrain_path(line);
    // Tested first, so the path check is not run on an empty path. Both refusals are errors rather
    // than empty lists, which is what makes parse_initial_commands stop at a bad terrain line.
    if (path.empty()) return unexpected(Error::invalid_argument("terrain command requires a raster path"));
    if (auto refusal = check_terrain_path(path)) return unexpected(Error::invalid_argument(*refusal));
    return std::optional<Commands>(one(commands::cmd::LoadTerrain{path}));
}

Commands parse_snapshot(std::string_view line) {
    const auto tokens = command_tokens(line);
    if (tokens.size() < 2) return one(commands::cmd::Snapshot{});
    const std::string path(tokens[1]);
    if (tokens.size() >= 3) {
        const std::string_view size = tokens[2];
        // The size splits at the first 'x', or at the first 'X' when there is no 'x': "1920x1080"
        // gives 1920 and 1080.
        std::size_t split = size.find('x');
        if (split == std::string_view::npos) split = size.find('X');
        if (split != std::string_view::npos) {
            const auto width = read_unsigned(size.substr(0, split));
            const auto height = read_unsigned(size.substr(split + 1));
            // Both halves must read as unsigned numbers. "800x" or "800x600x2" (whose second half
            // is "600x2") drops the size and still makes the plain Snapshot with its path.
            if (width && height) return one(commands::cmd::SnapshotWithSize{path, width, height});
        }
    }
    return one(commands::cmd::Snapshot{path});
}

Commands parse_p5(std::string_view line, const TextWriter& out) {
    // A missing token equals none of the names, so it reaches the usage line like an unknown one.
    // The comparison is exact: ":p5 Grid" prints the usage too.
    const auto name = command_token(line, 2);
    if (name == "cornell") return one(commands::cmd::CaptureP51Cornell{});
    if (name == "grid") return one(commands::cmd::CaptureP51Grid{});
    if (name == "sweep") return one(commands::cmd::CaptureP51Sweep{});
    if (name == "ssgi-cornell") return one(commands::cmd::CaptureP52SsgiCornell{});
    if (name == "ssgi-temporal") return one(commands::cmd::CaptureP52SsgiTemporal{});
    if (name == "ssr-glossy") return one(commands::cmd::CaptureP53SsrGlossy{});
    if (name == "ssr-thickness") return one(commands::cmd::CaptureP53SsrThickness{});
    if (name == "gi-stack") return one(commands::cmd::CaptureP54GiStack{});
    write_line(out, "Usage: :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness|gi-stack>");
    return {};
}

Commands parse_viz(std::string_view line, const TextWriter& out) {
    const auto tokens = tokens_without_colons(line);
    if (tokens.size() < 2) return {};
    // names_word accepts ":viz" as a prefix, so the first token is compared as well: ":vizx gi"
    // falls through here to SetViz with "gi".
    if (tokens[0] == "viz" && tokens[1] == "gi") return parse_gi_viz_command(tokens, out);
    return one(commands::cmd::SetViz{std::string(tokens[1])});
}

Commands parse_sky(std::string_view line, const TextWriter& out) {
    const auto mode = command_token(line, 2);
    if (!mode) {
        write_line(out, "Usage: :sky <off|on|preetham|hosek-wilkie>");
        return {};
    }
    if (mode == "0" || mode == "off" || mode == "false") return one(commands::cmd::SkyToggle{false});
    if (mode == "1" || mode == "on" || mode == "true") return one(commands::cmd::SkyToggle{true});
    // Stays empty for a word that names no model, which tells an unknown mode from model 0.
    std::optional<std::uint32_t> model;
    if (mode == "preetham") model = 0;
    if (mode == "hosek-wilkie" || mode == "hosekwilkie" || mode == "hosek" || mode == "hw") model = 1;
    if (!model) {
        write_line(out, "Unknown sky mode '" + std::string(*mode) + "', expected off|on|preetham|hosek-wilkie");
        return {};
    }
    // Naming a model also switches the sky on, toggle first: ":sky hw" gives SkyToggle{true}, then
    // SkySetModel{1}.
    Commands commands = one(commands::cmd::SkyToggle{true});
    commands.push_back(commands::cmd::SkySetModel{*model});
    return commands;
}

Commands parse_fog_toggle(std::string_view line, const TextWriter& out) {
    const auto state = command_token(line, 2);
    if (!state) {
        write_line(out, "Usage: :fog <on|off>");
        return {};
    }
    // Only a missing word prints the usage; ":fog yes" and ":fog ON" both turn fog off, since the
    // lenient switch matches exactly.
    return one(commands::cmd::FogToggle{read_lenient_switch(*state)});
}

Commands parse_ibl(std::string_view line) {
    const auto tokens = tokens_without_colons(line);
    if (tokens.size() < 2) return {};
    const std::string_view sub = tokens[1];
    const std::optional<std::string_view> value =
        tokens.size() >= 3 ? std::optional<std::string_view>(tokens[2]) : std::nullopt;
    // The fixed words come before the path test at the end, which takes whatever holds a '.' or
    // starts with a slash or backslash: ":ibl studio.hdr" loads that file, ":ibl studio" makes no
    // command.
    if (sub == "1" || sub == "on" || sub == "true") return one(commands::cmd::IblToggle{true});
    if (sub == "0" || sub == "off" || sub == "false") return one(commands::cmd::IblToggle{false});
    if (sub == "load") return value ? one(commands::cmd::LoadIbl{std::string(*value)}) : Commands{};
    if (sub == "intensity" || sub == "rotate") {
        // A missing value and an unreadable one end alike, in an empty list and no printed line.
        const auto number = value ? read_decimal(*value) : std::nullopt;
        if (!number) return {};
        return sub == "intensity" ? one(commands::cmd::IblIntensity{*number}) : one(commands::cmd::IblRotate{*number});
    }
    if (sub == "cache") {
        // Without a value the command still goes out, with its default fields; load and res make
        // none in that case.
        return one(value ? commands::cmd::IblCache{std::string(*value)} : commands::cmd::IblCache{});
    }
    if (sub == "res") {
        const auto resolution = value ? read_unsigned(*value) : std::nullopt;
        return resolution ? one(commands::cmd::IblRes{*resolution}) : Commands{};
    }
    // A path given directly.
    if (sub.find('.') != std::string_view::npos || sub.front() == '/' || sub.front() == '\\')
        return one(commands::cmd::LoadIbl{std::string(sub)});
    return {};
}

Commands parse_oit(std::string_view line) {
    const auto tokens = tokens_without_colons(line);
    if (tokens.size() < 2) return one(commands::cmd::GetOitMode{});
    // Lower-cased here because normalisation touches only the command word, so ":oit AUTO" and
    // ":oit auto" agree.
    const std::string mode = unicode_lower(tokens[1]);
    if (mode == "1" || mode == "on" || mode == "true" || mode == "auto") return one(commands::cmd::SetOitEnabled{true, "auto"});
    if (mode == "0" || mode == "off" || mode == "false" || mode == "disabled" || mode == "standard")
        return one(commands::cmd::SetOitEnabled{false, "standard"});
    if (mode == "dual_source" || mode == "dualsource") return one(commands::cmd::SetOitEnabled{true, "dual_source"});
    // An unlisted mode is passed on as enabled under its lower-cased name, with no message: ":oit
    // Foo" gives SetOitEnabled{true, "foo"}.
    return one(commands::cmd::SetOitEnabled{true, mode});
}

// Both maps used with this give a command for every word, falling back when they know none, so an
// empty list means the word was missing.
Commands word_command(std::string_view line, commands::ViewerCmd (*map)(std::string_view)) {
    const auto word = command_token(line, 2);
    return word ? one(map(*word)) : Commands{};
}

Commands fog_word_command(std::string_view line, FogWord kind) {
    const auto word = command_token(line, 2);
    return word ? one(parse_fog_command(kind, *word)) : Commands{};
}

// The words with their own syntax outside the GI group, in the order they
// are tried.
std::optional<Commands> parse_other_word(std::string_view line, const TextWriter& out) {
    using namespace commands::cmd;
    // A plain prefix in both forms, so "snapshot" is taken as well as "snap", and a bare "snap"
    // works without an argument, which names_word would not allow.
    if (line.starts_with(":snap") || line.starts_with("snap")) return parse_snapshot(line);
    if (names_word(line, "p5")) return parse_p5(line, out);
    if (names_word(line, "viz")) return parse_viz(line, out);
    if (names_word(line, "brdf")) return word_command(line, parse_lit_brdf);
    if (names_word(line, "lit-debug")) return word_command(line, parse_lit_debug);
    if (names_word(line, "ibl")) return parse_ibl(line);
    if (is_exactly_or_names(line, "sky")) return parse_sky(line, out);
    if (is_exactly_or_names(line, "fog")) return parse_fog_toggle(line, out);
    if (names_word(line, "fog-shadow")) return fog_word_command(line, FogWord::Shadow);
    if (names_word(line, "fog-half")) return fog_word_command(line, FogWord::Half);
    if (names_word(line, "fog-edges")) return fog_word_command(line, FogWord::Edges);
    if (names_word(line, "fog-mode")) return fog_word_command(line, FogWord::Mode);
    if (names_word(line, "fog-preset")) return fog_word_command(line, FogWord::Preset);
    if (names_word(line, "hud")) {
        const auto state = command_token(line, 2);
        return state ? one(HudToggle{read_lenient_switch(*state)}) : Commands{};
    }
    if (names_word(line, "oit")) return parse_oit(line);
    return std::nullopt;
}

}  // namespace

TextCommandOutcome translate_text_command(std::string_view line, const TextWriter& out) {
    if (foundation::util::trim_white_space(line).empty()) return std::optional<Commands>{};
    const std::string normal = normalise_command_line(line);
    const auto first = command_token(normal, 1);
    // Compared as a whole token, so a longer word that starts with "terrain" is left to the later
    // groups.
    if (first == ":terrain" || first == "terrain") return parse_terrain(normal);
    // The condition tests whether the optional holds a list, not whether the list has commands. A
    // named word with a bad argument therefore stops here and is not offered to the later groups.
    if (auto commands = parse_typed_word(normal, out)) return commands;
    if (auto commands = parse_gi_command(normal, out)) return commands;
    return parse_other_word(normal, out);
}

Result<std::vector<commands::ViewerCmd>> parse_initial_commands(const std::vector<std::string>& texts, const TextWriter& out) {
    Commands batch;
    for (const std::string& text : texts) {
        // Usage lines are written as each text is parsed, so those from earlier texts are already
        // out when a later one is refused.
        auto outcome = translate_text_command(text, out);
        if (!outcome) return unexpected(std::move(outcome).error());
        // The star opens the result and the test asks whether the optional holds a list; an empty
        // list passes and simply adds nothing.
        if (!*outcome) continue;
        for (commands::ViewerCmd& command : **outcome) batch.push_back(std::move(command));
    }
    return batch;
}

}  // namespace qv::viewer::text_commands
