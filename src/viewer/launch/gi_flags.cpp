/*
 * Reads the GI flags out of a command line and writes them back as texts of the command language.
 * GiCliConfig::parse walks the arguments, keeping --gi values as a list in flag order and the
 * other settings in slots numbered by their row in kSettings. A row says how its value is read,
 * which clamp it passes and which command words it becomes. start_up_texts then goes through the
 * list and the slots, so the row order of the table is also the order of the texts. The first
 * value that can't be read ends the parse with an error.
 */
#include "viewer/launch/gi_flags.hpp"

#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::viewer::launch {

namespace {

// What a value goes through before it is stored.
enum class Clamp : std::uint8_t { None, BelowZero, Unit, MinPositive, Steps, ZeroToOne };

// One row of the table. The two flags are synonyms that fill the same slot, while two words mean
// two texts with the same value. The clamp has to suit the kind: clamp_number and clamp_integer
// hand a value back unchanged for a clamp that belongs to the other.
struct GiSetting {
    std::array<std::string_view, 2> flags;  // the second may be empty
    GiValueKind kind;
    Clamp clamp;
    std::array<std::string_view, 2> words;  // the text's command words, the second may be empty
};

// Rows 2 to 27 of the flag table (row 1 is --gi), in the order of their texts.
constexpr GiSetting kSettings[] = {
    {{"--ssao-radius", ""}, GiValueKind::Number, Clamp::BelowZero, {":ssao-radius", ""}},
    {{"--ssao-intensity", ""}, GiValueKind::Number, Clamp::BelowZero, {":ssao-intensity", ""}},
    {{"--ssao-technique", ""}, GiValueKind::Technique, Clamp::None, {":ssao-technique", ""}},
    {{"--ssao-composite", ""}, GiValueKind::Switch, Clamp::None, {":ssao-composite", ""}},
    {{"--ssao-mul", ""}, GiValueKind::Number, Clamp::Unit, {":ssao-mul", ""}},
    {{"--ssao-bias", ""}, GiValueKind::Number, Clamp::None, {":ssao-bias", ""}},
    {{"--ssao-samples", ""}, GiValueKind::Integer, Clamp::ZeroToOne, {":ssao-samples", ""}},
    {{"--ssao-directions", ""}, GiValueKind::Integer, Clamp::ZeroToOne, {":ssao-directions", ""}},
    {{"--ssao-temporal-alpha", "--ao-temporal-alpha"},
     GiValueKind::Number,
     Clamp::Unit,
     {":ssao-temporal-alpha", ":ao-temporal-alpha"}},
    {{"--ao-blur", ""}, GiValueKind::Switch, Clamp::None, {":ao-blur", ""}},
    {{"--ssgi-steps", ""}, GiValueKind::Integer, Clamp::None, {":ssgi-steps", ""}},
    {{"--ssgi-radius", ""}, GiValueKind::Number, Clamp::BelowZero, {":ssgi-radius", ""}},
    {{"--ssgi-half", ""}, GiValueKind::Switch, Clamp::None, {":ssgi-half", ""}},
    {{"--ssgi-temporal-alpha", ""}, GiValueKind::Number, Clamp::Unit, {":ssgi-temporal-alpha", ""}},
    {{"--ssgi-temporal-enable", ""}, GiValueKind::Switch, Clamp::None, {":ssgi-temporal", ""}},
    {{"--ssgi-edges", ""}, GiValueKind::Switch, Clamp::None, {":ssgi-edges", ""}},
    {{"--ssgi-upsigma-depth", "--ssgi-upsample-sigma-depth"},
     GiValueKind::Number,
     Clamp::MinPositive,
     {":ssgi-upsample-sigma-depth", ""}},
    {{"--ssgi-upsigma-normal", "--ssgi-upsample-sigma-normal"},
     GiValueKind::Number,
     Clamp::MinPositive,
     {":ssgi-upsample-sigma-normal", ""}},
    {{"--ssr-enable", ""}, GiValueKind::Switch, Clamp::None, {":gi ssr", ""}},
    {{"--ssr-max-steps", ""}, GiValueKind::Integer, Clamp::Steps, {":ssr-max-steps", ""}},
    {{"--ssr-thickness", ""}, GiValueKind::Number, Clamp::Unit, {":ssr-thickness", ""}},
    {{"--ao-weight", ""}, GiValueKind::Number, Clamp::Unit, {":ao-weight", ""}},
    {{"--ssgi-weight", ""}, GiValueKind::Number, Clamp::Unit, {":ssgi-weight", ""}},
    {{"--ssr-weight", ""}, GiValueKind::Number, Clamp::Unit, {":ssr-weight", ""}},
    {{"--gi-seed", ""}, GiValueKind::Integer, Clamp::None, {":gi-seed", ""}},
    {{"--viz-gi", ""}, GiValueKind::View, Clamp::None, {":viz gi", ""}},
};
constexpr std::size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

constexpr std::string_view kPrefix = "[quarvex CLI] ";

// The row a flag belongs to, which is also its index in GiCliConfig::settings. "--gi" has no row,
// so callers test for it separately. Empty names are passed over because an empty argument would
// otherwise match the unused second flag of the first row.
std::optional<std::size_t> setting_of(std::string_view flag) {
    for (std::size_t i = 0; i < kSettingCount; ++i)
        for (std::string_view name : kSettings[i].flags)
            if (!name.empty() && name == flag) return i;
    return std::nullopt;
}

GiCliError error(std::string message) { return GiCliError{std::move(message)}; }

// The old value comes in as text so that the float and the integer clamps can share this line. The
// flag is named as the user typed it, synonym or not.
void announce(const text_commands::TextWriter& err, std::string_view flag, const std::string& from, std::string_view to) {
    text_commands::write_line(err, std::string(kPrefix) + "clamping " + std::string(flag) + " from " + from + " to " +
                              std::string(to));
}

// NaN passes every clamp: no comparison holds for it.
float clamp_number(float value, Clamp clamp, std::string_view flag, const text_commands::TextWriter& err) {
    switch (clamp) {
        // A lower bound alone: -2 becomes 0, and large values stay as they are.
        case Clamp::BelowZero:
            if (value < 0.0f) {
                announce(err, flag, foundation::util::plain_number(value), "0.0");
                return 0.0f;
            }
            return value;
        case Clamp::Unit:
            if (value < 0.0f || value > 1.0f) {
                const float to = value < 0.0f ? 0.0f : 1.0f;
                announce(err, flag, foundation::util::plain_number(value), foundation::util::plain_number(to));
                return to;
            }
            return value;
        // Zero is replaced as well as negatives, so the result is above zero unless it is NaN. A
        // positive value below 1e-4, such as 1e-5, is kept: 1e-4 is the substitute, not a minimum.
        case Clamp::MinPositive:
            if (value <= 0.0f) {
                announce(err, flag, foundation::util::plain_number(value), "1e-4");
                return 1e-4f;
            }
            return value;
        default: return value;
    }
}

std::uint32_t clamp_integer(std::uint32_t value, Clamp clamp, std::string_view flag, const text_commands::TextWriter& err) {
    // This clamp writes no line, unlike Steps below.
    if (clamp == Clamp::ZeroToOne) return value == 0 ? 1 : value;
    if (clamp == Clamp::Steps) {
        // Keeps the count within 1 to 512: 0 becomes 1 and 600 becomes 512, both announced, while
        // 512 passes silently.
        const std::uint32_t to = value == 0 ? 1 : (value > 512 ? 512 : value);
        if (to != value) announce(err, flag, std::to_string(value), std::to_string(to));
        return to;
    }
    return value;
}

// Blanks are not trimmed, so " on" is no switch. An unknown word gives nullopt instead of an
// error, since the flag to name in the message is known to parse_bool and not here.
std::optional<bool> read_cli_switch(std::string_view value) {
    const std::string lower = foundation::util::ascii_lower(value);
    if (lower == "1" || lower == "on" || lower == "yes" || lower == "true") return true;
    if (lower == "0" || lower == "off" || lower == "no" || lower == "false") return false;
    return std::nullopt;
}

// Reads "effect" or "effect:state", where a missing state means on: "gtao" switches GTAO on and
// "SSAO:off" switches SSAO off. White space is trimmed around the whole value but not around the
// colon, so "ssao: on" is refused for its state " on".
Result<GiEntry, GiCliError> read_gi_entry(std::string_view value) {
    const std::string_view trimmed = foundation::util::trim_white_space(value);
    // "off" is accepted as the whole value alone. With a state, as in "off:on", it is looked up as
    // an effect name and refused.
    if (foundation::util::ascii_lower(trimmed) == "off") return GiEntry{GiEntry::Effect::AllOff, false};
    std::string_view effect = trimmed;
    bool on = true;
    // The split is at the first colon, so "ssao:on:x" has the state "on:x" and fails. The state is
    // checked before the effect name: "foo:bar" is reported as an invalid state, not as an unknown
    // effect.
    if (const auto colon = trimmed.find(':'); colon != std::string_view::npos) {
        effect = trimmed.substr(0, colon);
        const std::string_view state = trimmed.substr(colon + 1);
        const std::string lower = foundation::util::ascii_lower(state);
        // A narrower list than read_cli_switch has: "yes" and "no" are no states here, and neither
        // is the empty text of "ssao:".
        if (lower == "1" || lower == "on" || lower == "true") {
            on = true;
        } else if (lower == "0" || lower == "off" || lower == "false") {
            on = false;
        } else {
            return unexpected(error("invalid --gi state '" + std::string(state) + "'; expected 'on' or 'off'"));
        }
    }
    const std::string name = foundation::util::ascii_lower(effect);
    if (name == "ssao") return GiEntry{GiEntry::Effect::Ssao, on};
    if (name == "ssgi") return GiEntry{GiEntry::Effect::Ssgi, on};
    if (name == "ssr") return GiEntry{GiEntry::Effect::Ssr, on};
    if (name == "gtao") return GiEntry{GiEntry::Effect::Gtao, on};
    return unexpected(error("unknown --gi value '" + name + "'; expected one of ssao, ssgi, ssr, gtao, off"));
}

// start_up_texts writes AllOff as three texts of its own and doesn't ask for its word.
std::string_view effect_word(GiEntry::Effect effect) {
    switch (effect) {
        case GiEntry::Effect::Ssao: return "ssao";
        case GiEntry::Effect::Ssgi: return "ssgi";
        case GiEntry::Effect::Ssr: return "ssr";
        case GiEntry::Effect::Gtao: return "gtao";
        case GiEntry::Effect::AllOff: break;
    }
    return "off";
}

// The value as the command language is to read it. The tests cover the alternatives of GiValue one
// by one, with the string left for last; a new alternative needs its own branch, or std::get
// throws.
std::string value_text(const GiValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "on" : "off";
    if (const auto* u = std::get_if<std::uint32_t>(&value)) return std::to_string(*u);
    if (const auto* f = std::get_if<float>(&value)) return foundation::util::fixed_number(static_cast<double>(*f), 6);
    return std::get<std::string>(value);
}

// Reads the argument after `position` by the row's kind and clamps it. That argument must exist,
// because it is indexed before the kind is looked at; parse checks this before the call. The
// alternative stored follows from the kind: bool for Switch, integer for Integer, float for Number
// and lower-case text for Technique and View.
Result<GiValue, GiCliError> read_setting(const GiSetting& setting, const std::vector<std::string>& args,
                                         std::size_t position, const text_commands::TextWriter& err) {
    const std::string_view flag = args[position];
    const std::string& value = args[position + 1];
    switch (setting.kind) {
        case GiValueKind::Switch: {
            auto on = gi_parsing::parse_bool(args, position, flag);
            if (!on) return unexpected(std::move(on).error());
            return GiValue{*on};
        }
        case GiValueKind::Integer: {
            auto n = gi_parsing::parse_u32(args, position, flag);
            if (!n) return unexpected(std::move(n).error());
            return GiValue{clamp_integer(*n, setting.clamp, flag, err)};
        }
        case GiValueKind::Number: {
            // The clamp comes after the reading, so a number out of range is adjusted and
            // announced, while text that is no number fails the parse.
            const auto x = text_commands::read_decimal(value);
            if (!x) return unexpected(error("invalid float value '" + value + "' for " + std::string(flag)));
            return GiValue{clamp_number(*x, setting.clamp, flag, err)};
        }
        case GiValueKind::Technique: {
            const std::string lower = foundation::util::ascii_lower(value);
            if (lower != "ssao" && lower != "gtao")
                return unexpected(error("unknown --ssao-technique; expected 'ssao' or 'gtao'"));
            return GiValue{lower};
        }
        case GiValueKind::View: {
            const std::string lower = foundation::util::ascii_lower(value);
            for (std::string_view token : {"none", "composite", "ao", "ssgi", "ssr"})
                if (lower == token) return GiValue{lower};
            return unexpected(error("unknown --viz-gi value '" + value +
                                    "'; expected one of none, composite, ao, ssgi, ssr"));
        }
    }
    // The cases above all return; this line serves a kind that has no case.
    return unexpected(error("unknown GI flag " + std::string(flag)));
}

}  // namespace

// Must agree with the flags parse consumes: read_command_line steps over the argument after a flag
// named here, trusting that parse has read it.
bool is_gi_flag(std::string_view argument) { return argument == "--gi" || setting_of(argument).has_value(); }

namespace gi_parsing {

// Checks for the missing value itself, so it can be called without the check parse makes first.
// The message for a bad value quotes it in lower case.
Result<bool, GiCliError> parse_bool(const std::vector<std::string>& args, std::size_t position,
                                    std::string_view flag) {
    if (position + 1 >= args.size()) return unexpected(error("missing value for " + std::string(flag)));
    const std::string& value = args[position + 1];
    if (auto on = read_cli_switch(value)) return *on;
    return unexpected(error("invalid boolean value '" + foundation::util::ascii_lower(value) + "' for " + std::string(flag) +
                            "; expected on/off or true/false"));
}

Result<std::uint32_t, GiCliError> parse_u32(const std::vector<std::string>& args, std::size_t position,
                                            std::string_view flag) {
    if (position + 1 >= args.size()) return unexpected(error("missing value for " + std::string(flag)));
    const std::string& value = args[position + 1];
    if (auto n = text_commands::read_unsigned(value)) return *n;
    return unexpected(error("invalid integer value '" + value + "' for " + std::string(flag)));
}

}  // namespace gi_parsing

Result<GiCliConfig, GiCliError> GiCliConfig::parse(const std::vector<std::string>& args,
                                                   const text_commands::TextWriter& err) {
    GiCliConfig config;
    // The slots exist from the start, so a row number is a valid index and an empty slot means the
    // flag was not given.
    config.settings.resize(kSettingCount);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::optional<std::size_t> row = setting_of(arg);
        if (arg != "--gi" && !row) continue;
        // Checked before the kind of flag matters, so read_gi_entry and read_setting can both
        // count on a following argument.
        if (i + 1 >= args.size()) return unexpected(error("missing value for " + arg));
        if (!row) {
            auto entry = read_gi_entry(args[i + 1]);
            if (!entry) return unexpected(std::move(entry).error());
            // Repeated --gi flags add up, and start_up_texts keeps their order.
            config.entries.push_back(*entry);
        } else {
            auto value = read_setting(kSettings[*row], args, i, err);
            if (!value) return unexpected(std::move(value).error());
            // A repeated setting overwrites the earlier one, also through its synonym:
            // "--ssao-temporal-alpha 0.2 --ao-temporal-alpha 0.4" keeps 0.4. Clamp lines of the
            // overwritten value have already been written by then.
            config.settings[*row] = std::move(*value);
        }
        // Steps over the value, so that it isn't taken for a flag in turn.
        ++i;
    }
    return config;
}

// The --gi texts come before the table's, wherever the flags stood: "--ssr-enable on --gi ssr:off"
// gives ":gi ssr off" and then ":gi ssr on".
std::vector<std::string> GiCliConfig::start_up_texts() const {
    std::vector<std::string> texts;
    for (const GiEntry& entry : entries) {
        if (entry.effect == GiEntry::Effect::AllOff) {
            // One --gi value becomes three texts here, in place among the others: "--gi off --gi
            // ssao" ends with ":gi ssao on".
            for (const char* text : {":gi ssao off", ":gi ssgi off", ":gi ssr off"}) texts.emplace_back(text);
        } else {
            texts.push_back(":gi " + std::string(effect_word(entry.effect)) + (entry.on ? " on" : " off"));
        }
    }
    // The second bound is for a GiCliConfig that parse didn't fill, whose settings are empty.
    for (std::size_t i = 0; i < kSettingCount && i < settings.size(); ++i) {
        if (!settings[i]) continue;
        const std::string value = value_text(*settings[i]);
        // Both words are written whichever synonym was typed: either temporal alpha flag gives a
        // ":ssao-temporal-alpha" and an ":ao-temporal-alpha" text.
        for (std::string_view word : kSettings[i].words)
            if (!word.empty()) texts.push_back(std::string(word) + " " + value);
    }
    return texts;
}

}  // namespace qv::viewer::launch
