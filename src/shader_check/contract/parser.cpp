/*
 * Reads a contract in one pass over its content lines, then checks it as a whole. During the pass
 * a table state says where each "key = value" belongs, and values go into slots that remember
 * their line. Arrays are parsed into typed records as they are read, while rules that need a
 * complete table wait until the text has ended. Then the module is checked first and the entries
 * are converted in text order, sharing one set of names. The first error ends the work, and most
 * messages can name a line because the slots and tables kept theirs.
 */
#include "shader_check/contract/parser.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/unicode_text.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/item_grammar.hpp"
#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {

namespace {

std::string at_line(std::size_t number) { return "line " + std::to_string(number); }

// An error of the contract's own rules about what stands on a line: the line
// leads the message, a wrapped cause stays the cause.
Unexpected<ContractError> on_line(std::size_t number, ContractError&& error) {
    return Unexpected<ContractError>{ContractError{at_line(number) + ": " + error.message, std::move(error.cause)}};
}

// An error of a value reader (a quoted string, a string array): the line is
// the message and the reader's message its cause, as for "key = value".
Unexpected<ContractError> reading_line(std::size_t number, ContractError&& error) {
    return contract_failure(at_line(number), std::move(error.message));
}

// A value and the line it was read on.
template <class Field>
struct Keyed {
    // An empty optional means the key has not been read. The line means something only when a
    // value is present.
    std::optional<Field> value;
    std::size_t line = 0;
};

// The header's line is kept for errors about an absent key, which has no line of its own.
struct ModuleTable {
    std::size_t header_line = 0;
    Keyed<std::string> path;
    Keyed<std::string> owner;
    Keyed<std::string> expiry;
};

// Inputs, outputs and invariants are stored already parsed, whereas the proof status stays plain
// text until convert_entry compares it with the permitted words. Invariants and guards may stay
// unset.
struct EntryTable {
    std::size_t header_line = 0;
    Keyed<std::string> name;
    Keyed<std::string> proof_status;
    Keyed<std::vector<InputContract>> inputs;
    Keyed<std::vector<RangeContract>> outputs;
    Keyed<std::vector<InvariantContract>> invariants;
    Keyed<std::vector<std::string>> requires_guards;
};

// Every item of a string array read by one grammar; `duplicate` names the
// thing whose names must be unique in the array ("" when they need not be).
// An item's error names the array's line.
template <class Record, class Read, class NameOf>
ContractResult<std::vector<Record>> read_items(std::size_t line, const std::vector<std::string>& items, Read read,
                                               NameOf name_of, std::string_view duplicate) {
    std::vector<Record> records;
    records.reserve(items.size());
    // Owns copies of the names, because each record is moved into the result right after its name
    // is checked.
    std::set<std::string, std::less<>> names;
    for (const std::string& item : items) {
        auto record = read(item);
        if (!record) return on_line(line, std::move(record).error());
        // Compares parsed names, not the items' text: two items with different ranges but the same
        // name are still duplicates. This runs after the item is parsed, so a malformed repeat is
        // reported as malformed.
        if (!duplicate.empty() && !names.insert(name_of(record.value())).second)
            return contract_failure(at_line(line) + ": " + std::string(duplicate) + " " + name_of(record.value()));
        records.push_back(std::move(record).value());
    }
    return records;
}

// Takes the outcome of a read that has already happened. A repeated key with a malformed value
// therefore reports the value, and a repeated key with a good one reports the duplicate. A failure
// leaves the slot as it was.
template <class Field>
ContractResult<void> store(Keyed<Field>& slot, std::size_t line, std::string_view key, ContractResult<Field>&& value) {
    if (!value) return pass_on(std::move(value).error());
    if (slot.value) return contract_failure(at_line(line) + ": duplicate key " + std::string(key));
    slot.value = std::move(value).value();
    slot.line = line;
    return {};
}

// A quoted value; a malformed one is refused with its line.
ContractResult<std::string> parse_string_at(std::size_t line, std::string_view value) {
    auto parsed = parse_string(value);
    if (!parsed) return reading_line(line, std::move(parsed).error());
    return parsed;
}

// A string array; a malformed one (or a malformed item) is refused with its line.
ContractResult<std::vector<std::string>> parse_string_array_at(std::size_t line, std::string_view value,
                                                               bool unique) {
    auto parsed = unique ? parse_unique_strings(value) : parse_string_array(value);
    if (!parsed) return reading_line(line, std::move(parsed).error());
    return parsed;
}

template <class Record, class Read, class NameOf>
ContractResult<std::vector<Record>> read_array(std::size_t line, std::string_view value, bool unique, Read read,
                                               NameOf name_of, std::string_view duplicate) {
    auto items = parse_string_array_at(line, value, unique);
    if (!items) return pass_on(std::move(items).error());
    return read_items<Record>(line, items.value(), read, name_of, duplicate);
}

ContractResult<void> read_module_key(ModuleTable& module, std::size_t line, std::string_view key, std::string_view value) {
    Keyed<std::string>* slot = key == "path"     ? &module.path
                               : key == "owner"  ? &module.owner
                               : key == "expiry" ? &module.expiry
                                                 : nullptr;
    // An unknown key is refused before its value is read, so the value's own errors do not show in
    // that case. The return also keeps the null slot from being dereferenced below.
    if (!slot) return contract_failure(at_line(line) + ": unknown module key " + std::string(key));
    return store(*slot, line, key, parse_string_at(line, value));
}

ContractResult<void> read_entry_key(EntryTable& entry, std::size_t line, std::string_view key, std::string_view value) {
    if (key == "name") return store(entry.name, line, key, parse_string_at(line, value));
    if (key == "proof_status") return store(entry.proof_status, line, key, parse_string_at(line, value));
    // Repeated strings are not refused at the array stage (false), since the stricter test by name
    // in read_items catches them and can say which input is duplicated.
    if (key == "inputs")
        return store(entry.inputs, line, key,
                     read_array<InputContract>(line, value, false, parse_input,
                                               [](const InputContract& input) -> const std::string& { return input.name(); },
                                               "duplicate input"));
    if (key == "outputs")
        return store(entry.outputs, line, key,
                     read_array<RangeContract>(line, value, false, parse_output,
                                               [](const RangeContract& output) -> const std::string& { return output.name; },
                                               "duplicate output"));
    // Invariants have no name to compare, so uniqueness is asked of the strings themselves (true)
    // and the empty label switches off the test by name.
    if (key == "invariants")
        return store(entry.invariants, line, key,
                     read_array<InvariantContract>(line, value, true, parse_invariant,
                                                   [](const InvariantContract&) -> const std::string& {
                                                       // Exists only to give the callback something to
                                                       // return; the empty label keeps it from being
                                                       // called. It is static because the callback returns
                                                       // a reference, which must outlive the call.
                                                       static const std::string kNone;
                                                       return kNone;
                                                   },
                                                   ""));
    // Guards stay plain strings with no grammar of their own here; only repeats and malformed
    // arrays are refused.
    if (key == "requires_guards") return store(entry.requires_guards, line, key, parse_string_array_at(line, value, true));
    return contract_failure(at_line(line) + ": unknown entry key " + std::string(key));
}

// A required key its table lacks, named with the table's header line.
Unexpected<ContractError> missing(std::size_t header_line, std::string_view field) {
    return contract_failure(at_line(header_line) + ": missing required " + std::string(field));
}

// Consumes the table and returns a finished entry. The set of earlier names is shared by the calls
// for one contract and gains this entry's name, so entries must be converted in text order for the
// later of two equal names to be the one reported.
ContractResult<EntryContract> convert_entry(EntryTable&& entry, std::set<std::string, std::less<>>& earlier_names) {
    if (!entry.name.value) return missing(entry.header_line, "entry.name");
    // Refers to the string inside the table, so it may be used only until that string is moved out
    // below; the messages that need it are built before then.
    const std::string& name = *entry.name.value;
    if (foundation::util::trim_white_space(name).empty()) return contract_failure(at_line(entry.name.line) + ": entry.name is empty");
    // The set stores its own copy of the name, which the later move does not disturb.
    if (!earlier_names.insert(name).second) return contract_failure(at_line(entry.name.line) + ": duplicate entry " + name);
    if (!entry.proof_status.value) return missing(entry.header_line, "entry.proof_status");
    if (*entry.proof_status.value != "proven" && *entry.proof_status.value != "must_reject")
        return contract_failure(at_line(entry.proof_status.line) + ": invalid proof_status " + *entry.proof_status.value);
    // An absent array and an empty one are different errors: the first points to the entry's
    // header line, the second to the array's own line. If both arrays are empty, the line of the
    // inputs is named.
    if (!entry.inputs.value) return missing(entry.header_line, "entry.inputs");
    if (!entry.outputs.value) return missing(entry.header_line, "entry.outputs");
    if (entry.inputs.value->empty() || entry.outputs.value->empty())
        return contract_failure(at_line(entry.inputs.value->empty() ? entry.inputs.line : entry.outputs.line) + ": entry " +
                                name + " must declare inputs and outputs");
    // Moving starts only after the last check, so a refused entry never yields a half-filled
    // contract.
    EntryContract contract;
    contract.name = std::move(*entry.name.value);
    contract.proof_status = std::move(*entry.proof_status.value);
    contract.inputs = std::move(*entry.inputs.value);
    contract.outputs = std::move(*entry.outputs.value);
    // An absent optional key leaves the contract's member at its default instead of causing an
    // error.
    if (entry.invariants.value) contract.invariants = std::move(*entry.invariants.value);
    if (entry.requires_guards.value) contract.requires_guards = std::move(*entry.requires_guards.value);
    return contract;
}

}  // namespace

// Moves from Outside to Module to Entry and never back. After the first [[entry]], module keys can
// no longer be added, and each further [[entry]] opens a new table.
ContractResult<Contract> parse_contract(std::string_view text, DayNumber today) {
    enum class Table { Outside, Module, Entry };
    Table table = Table::Outside;
    ModuleTable module;
    std::vector<EntryTable> entries;
    for (const ContentLine& line : content_lines(text)) {
        if (line.text == "[[entry]]") {
            if (table == Table::Outside) return contract_failure(at_line(line.number) + ": [module] must come first");
            // The state becomes Entry only together with a new element, which is why
            // entries.back() below is valid whenever that state is set.
            entries.emplace_back().header_line = line.number;
            table = Table::Entry;
            continue;
        }
        if (line.text == "[module]") {
            // Also refuses a [module] that follows an entry, since the state is then Entry and not
            // Outside.
            if (table != Table::Outside) return contract_failure(at_line(line.number) + ": duplicate or misplaced [module]");
            table = Table::Module;
            module.header_line = line.number;
            continue;
        }
        // Must come after the two known headers, which also begin with "[". Testing it before the
        // split reports a mistyped header as an unknown table rather than as a bad "key = value".
        if (line.text.starts_with('['))
            return contract_failure(at_line(line.number) + ": unknown table " + std::string(line.text));
        auto split = key_value(line.text);
        if (!split) return contract_failure(at_line(line.number), std::move(split).error().message);
        const auto [key, value] = split.value();
        // Tested after the split, so a malformed line ahead of [module] is reported for its syntax
        // first.
        if (table == Table::Outside) return contract_failure(at_line(line.number) + ": value outside a table");
        auto stored = table == Table::Module ? read_module_key(module, line.number, key, value)
                                             : read_entry_key(entries.back(), line.number, key, value);
        if (!stored) return pass_on(std::move(stored).error());
    }
    // Without a [module] line the text holds nothing at all: no line to name.
    if (table == Table::Outside) return contract_failure("missing required module.path");
    // Absent keys are reported before the path and expiry are validated, and the module before its
    // entries. With several faults in one text, this order decides which one the caller sees.
    if (!module.path.value) return missing(module.header_line, "module.path");
    if (!module.owner.value) return missing(module.header_line, "module.owner");
    if (foundation::util::trim_white_space(*module.owner.value).empty())
        return contract_failure(at_line(module.owner.line) + ": module.owner is empty");
    if (!module.expiry.value) return missing(module.header_line, "module.expiry");
    // The validators know nothing of lines, so the line kept in the slot is put in front of their
    // message here.
    if (auto path = validate_path(*module.path.value); !path) return on_line(module.path.line, std::move(path).error());
    auto expired = validate_unexpired(*module.expiry.value, today);
    if (!expired) return on_line(module.expiry.line, std::move(expired).error());
    if (entries.empty()) return contract_failure(at_line(module.header_line) + ": contract has no entries");
    Contract contract;
    contract.path = std::move(*module.path.value);
    contract.owner = std::move(*module.owner.value);
    contract.expiry = std::move(*module.expiry.value);
    // Kept as a flag on a contract that is still returned, so it is up to the caller to act on an
    // expired one.
    contract.expired = expired.value();
    contract.entries.reserve(entries.size());
    // Lives outside the loop so that each entry is compared with those before it.
    std::set<std::string, std::less<>> entry_names;
    for (EntryTable& entry : entries) {
        // Each table is given up to the conversion and must not be read afterwards. An error in
        // any entry discards the whole contract, including the entries already converted.
        auto converted = convert_entry(std::move(entry), entry_names);
        if (!converted) return pass_on(std::move(converted).error());
        contract.entries.push_back(std::move(converted).value());
    }
    return contract;
}

}  // namespace qv::shader_check::contract
