// `_shader_contract_parse(text, today=None)` and `_shader_ledger_rows(text,
// today=None)`: the shader proof contract reader and the ledger of unproven
// shaders from Python, for the tests. They return the records as plain dicts
// (a contract, or a list of ledger rows), or {"message", "cause"} of the
// first error the text holds. `today` is a "YYYY-MM-DD" text; without it the
// real-time clock says which dates have passed.
// `_shader_contract_check(source, entry, contract_text)` checks the contract
// entry named `entry` against that function of the WGSL text: None when the
// contract describes what the function touches, else the first check's
// message. A text that does not parse raises ValueError.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/ledger.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::py::shader_check {

namespace {

// Settles the day that expiry dates are compared with. The clock is read only when no date was
// given, so a test that passes today gets the same answer on any day. Failure from either source
// raises ValueError with the prefix "today: ".
qv::shader_check::contract::DayNumber contract_binding_today(const pyb::object& today) {
    const std::optional<std::string> date = optional_text_argument(today, "today");
    auto day = date ? qv::shader_check::contract::iso_date_day(*date) : qv::shader_check::contract::today_from_clock();
    if (!day) raise_exception(PyExc_ValueError, "today: " + day.error().message);
    return day.value();
}

// Turns a parse error into data instead of an exception, so a test can compare its parts. Both
// keys are always set; cause is None when the error has none.
pyb::dict contract_binding_error(const qv::shader_check::contract::ContractError& error) {
    pyb::dict d;
    d["message"] = error.message;
    // Both arms are wrapped as pyb::object because the conditional operator needs one common type,
    // and str and none are different classes.
    d["cause"] = error.cause ? pyb::object(pyb::str(*error.cause)) : pyb::object(pyb::none());
    return d;
}

// Used both for the outputs of an entry and for the "range" key of an input that has one.
pyb::dict contract_binding_range(const qv::shader_check::contract::RangeContract& range) {
    pyb::dict d;
    d["name"] = range.name;
    d["min"] = static_cast<double>(range.min);
    d["max"] = static_cast<double>(range.max);
    d["allow_nan"] = range.allow_nan;
    return d;
}

// Writes the tag, kind and name for every input, then adds keys that depend on the form: "range"
// when the input has one, "dimensions" for a texture, "length" for a buffer. A reader must test
// for those three keys before using them.
pyb::dict contract_binding_input(const qv::shader_check::contract::InputContract& input) {
    // Indexed by the numeric tag, so the order here must follow the tag enumeration: tag 2 reads
    // "texture". A tag added without a name here would index past the end of the array.
    static constexpr const char* kKinds[] = {"value", "uniform", "texture", "buffer", "buffer_field", "sampler"};
    pyb::dict d;
    d["tag"] = static_cast<int>(input.tag());
    d["kind"] = kKinds[static_cast<int>(input.tag())];
    d["name"] = input.name();
    if (const qv::shader_check::contract::RangeContract* range = input.range()) d["range"] = contract_binding_range(*range);
    if (const auto* texture = std::get_if<qv::shader_check::contract::InputContract::Texture>(&input.form)) {
        pyb::list dimensions;
        for (const qv::shader_check::contract::DimensionContract& dimension : texture->dimensions) {
            pyb::dict dim;
            // The type of "value" follows "kind": a minimum gives the texel count, a symbolic
            // dimension gives a name. A form other than Minimum is read as Symbolic, and std::get
            // would throw if it were a third one.
            if (const auto* minimum = std::get_if<qv::shader_check::contract::DimensionContract::Minimum>(&dimension.form)) {
                dim["kind"] = "minimum";
                dim["value"] = minimum->texels;
            } else {
                dim["kind"] = "symbolic";
                dim["value"] = std::get<qv::shader_check::contract::DimensionContract::Symbolic>(dimension.form).name;
            }
            dimensions.append(dim);
        }
        d["dimensions"] = dimensions;
    }
    if (const auto* buffer = std::get_if<qv::shader_check::contract::InputContract::Buffer>(&input.form)) {
        pyb::dict length;
        if (const auto* fixed = std::get_if<qv::shader_check::contract::BufferLength::Fixed>(&buffer->length.form)) {
            length["kind"] = "fixed";
            length["value"] = fixed->count;
        } else if (const auto* symbolic = std::get_if<qv::shader_check::contract::BufferLength::Symbolic>(&buffer->length.form)) {
            length["kind"] = "symbolic";
            length["value"] = symbolic->name;
        } else {
            // What is neither fixed nor symbolic counts as dynamic. "value" is still set, to None,
            // so the length dict has the same two keys in all three cases.
            length["kind"] = "dynamic";
            length["value"] = pyb::none();
        }
        d["length"] = length;
    }
    return d;
}

// Takes any range of texts, so the factors, the textures and the required guards share it whatever
// container holds them. An empty range gives an empty list.
pyb::list contract_binding_texts(const auto& texts) {
    pyb::list list;
    for (const auto& text : texts) list.append(pyb::str(text));
    return list;
}

// The first two keys identify the invariant and the rest depend on its form. Forms with the same
// members share a branch below, so Ge and AbsGe give the same keys and only "kind" and "keyword"
// tell them apart.
pyb::dict contract_binding_invariant(const qv::shader_check::contract::InvariantContract& invariant) {
    using I = qv::shader_check::contract::InvariantContract;
    pyb::dict d;
    d["kind"] = static_cast<int>(invariant.kind());
    d["keyword"] = std::string(qv::shader_check::contract::invariant_keyword(invariant.kind()));
    std::visit(
        [&d](const auto& form) {
            using Form = std::decay_t<decltype(form)>;
            // The branches are chosen at compile time for each alternative of the variant, so a
            // branch may name members that other forms lack.
            if constexpr (std::is_same_v<Form, I::Ge> || std::is_same_v<Form, I::AbsGe> || std::is_same_v<Form, I::NormGe>) {
                d["name"] = form.name;
                d["bound"] = static_cast<double>(form.bound);
            } else if constexpr (std::is_same_v<Form, I::DistanceGe> || std::is_same_v<Form, I::SumAbsGe> ||
                                 std::is_same_v<Form, I::DifferenceGe>) {
                d["a"] = form.a;
                d["b"] = form.b;
                d["bound"] = static_cast<double>(form.bound);
            } else if constexpr (std::is_same_v<Form, I::LengthProduct> || std::is_same_v<Form, I::LengthProductU32Cast>) {
                d["buffer"] = form.buffer;
                d["a"] = form.a;
                d["b"] = form.b;
            } else if constexpr (std::is_same_v<Form, I::LengthProductMax1>) {
                d["buffer"] = form.buffer;
                d["constant"] = form.constant;
                d["factors"] = contract_binding_texts(form.factors);
            } else if constexpr (std::is_same_v<Form, I::AdditiveTextureBudget>) {
                d["output"] = form.output;
                d["textures"] = contract_binding_texts(form.textures);
                d["budget"] = static_cast<double>(form.budget);
            } else if constexpr (std::is_same_v<Form, I::DimensionsCover>) {
                d["texture"] = form.texture;
                d["width"] = form.width;
                d["height"] = form.height;
            } else if constexpr (std::is_same_v<Form, I::SameDimensions>) {
                d["a"] = form.a;
                d["b"] = form.b;
            } else if constexpr (std::is_same_v<Form, I::CountWithin>) {
                d["count"] = form.count;
                d["buffer"] = form.buffer;
            } else {
                // The last form needs no test of its own. An alternative added to the variant
                // without a branch lands here too, and compiles only if it has members named
                // indices and vertices.
                d["indices"] = form.indices;
                d["vertices"] = form.vertices;
            }
        },
        invariant.form);
    return d;
}

// Builds one entry from the converters above. The four lists keep the order of the parsed contract
// and are present even when empty.
pyb::dict contract_binding_entry(const qv::shader_check::contract::EntryContract& entry) {
    pyb::dict d;
    d["name"] = entry.name;
    d["proof_status"] = entry.proof_status;
    pyb::list inputs, outputs, invariants;
    for (const auto& input : entry.inputs) inputs.append(contract_binding_input(input));
    for (const auto& output : entry.outputs) outputs.append(contract_binding_range(output));
    for (const auto& invariant : entry.invariants) invariants.append(contract_binding_invariant(invariant));
    d["inputs"] = inputs;
    d["outputs"] = outputs;
    d["invariants"] = invariants;
    d["requires_guards"] = contract_binding_texts(entry.requires_guards);
    return d;
}

// Has two kinds of failure: a bad argument, including a bad today, raises, while an error in the
// contract text is returned as a dict. Callers can tell the results apart by the key "message",
// which a parsed contract does not have.
pyb::dict shader_contract_parse(const pyb::object& text_value, const pyb::object& today) {
    const std::string text = text_argument(text_value, "text");
    // Settled before parsing because the parser takes the day as input, so a bad today raises even
    // when the text is faulty as well.
    const qv::shader_check::contract::DayNumber day = contract_binding_today(today);
    auto parsed = qv::shader_check::contract::parse_contract(text, day);
    if (!parsed) return contract_binding_error(parsed.error());
    const qv::shader_check::contract::Contract& c = parsed.value();
    pyb::dict d;
    d["path"] = c.path;
    d["owner"] = c.owner;
    d["expiry"] = c.expiry;
    d["expired"] = c.expired;
    pyb::list entries;
    for (const auto& entry : c.entries) entries.append(contract_binding_entry(entry));
    d["entries"] = entries;
    return d;
}

// Returns a list on success and a dict on a parse error, hence the general object as return type.
// A ledger that parses to no rows gives an empty list, not None.
pyb::object shader_ledger_rows(const pyb::object& text_value, const pyb::object& today) {
    const std::string text = text_argument(text_value, "text");
    const qv::shader_check::contract::DayNumber day = contract_binding_today(today);
    auto rows = qv::shader_check::contract::parse_ledger(text, day);
    if (!rows) return contract_binding_error(rows.error());
    pyb::list list;
    for (const qv::shader_check::contract::LedgerRow& row : rows.value()) {
        pyb::dict d;
        d["path"] = row.path;
        d["reason"] = row.reason;
        d["owner"] = row.owner;
        d["expiry"] = row.expiry;
        d["expired"] = row.expired;
        list.append(d);
    }
    return list;
}

// Copies the arguments into C++ strings, does all parsing and checking without the GIL, and only
// then raises or returns. The two results are carried out of that block in refusal and finding:
// the first means that no check took place, the second that the check found a mismatch.
pyb::object shader_contract_check(const pyb::object& source_value, const pyb::object& entry_value,
                                  const pyb::object& contract_value) {
    const std::string source = text_argument(source_value, "source");
    const std::string entry_name = text_argument(entry_value, "entry");
    const std::string contract_text = text_argument(contract_value, "contract_text");
    std::string refusal;  // why the texts cannot be checked: a ValueError
    std::optional<std::string> finding;
    {
        // Until this scope ends no Python object may be touched and no Python exception raised.
        // The block therefore works on C++ values only and stores its messages as strings.
        const ReleasedGil released;
        auto tree = qv::shader_check::wgsl::parse(source);
        // A syntax error is rewrapped as a failed module, so parsing and lowering share one error
        // path below. The type is spelled out because both arms of the conditional must agree.
        auto module = tree ? qv::shader_check::wgsl::lower_module(*tree)
                           : qv::Result<qv::shader_check::wgsl::Module, qv::shader_check::wgsl::ParseError>(qv::unexpected(tree.error()));
        // Expiry is a finding of a verdict, not a reason to refuse: any day reads.
        auto contract = qv::shader_check::contract::parse_contract(contract_text, 0);
        // Points into contract, so it is valid only inside this block. It stays null when the
        // contract failed to parse or has no entry of that name; if two entries share the name,
        // the last one is used.
        const qv::shader_check::contract::EntryContract* entry = nullptr;
        if (contract)
            for (const qv::shader_check::contract::EntryContract& e : contract->entries)
                if (e.name == entry_name) entry = &e;
        // The order decides which problem is reported: when source and contract are both faulty,
        // only the source error is given. The check in the last branch runs only with a lowered
        // module and a found entry, so both dereferences there are valid.
        if (!module) {
            refusal = "source: " + qv::shader_check::wgsl::describe(source, module.error());
        } else if (!contract) {
            refusal = "contract_text: " + contract.error().message;
        } else if (!entry) {
            refusal = "contract_text: no entry " + entry_name;
        } else if (auto checked = qv::shader_check::contract::validate_contract_semantics(*module, entry_name, *entry);
                   !checked) {
            finding = checked.error().message;
        }
    }
    // The GIL is held again here, so Python exceptions and objects can be created. Each refusal
    // starts with a fixed prefix, so an empty text means that nothing was refused.
    if (!refusal.empty()) raise_exception(PyExc_ValueError, refusal);
    // A mismatch is an ordinary result, returned as text; None means that the check passed.
    if (finding) return pyb::str(*finding);
    return pyb::none();
}

}  // namespace

// Registers the three functions under names with a leading underscore, Python's mark for something
// internal. The defaults of None for today are what lead to the clock being read.
void contribute_contract_binding(BindingCatalog& catalog) {
    add_function(catalog, "_shader_contract_parse", "text, today=None", &shader_contract_parse, pyb::arg("text"),
                 pyb::arg("today") = pyb::none());
    add_function(catalog, "_shader_ledger_rows", "text, today=None", &shader_ledger_rows, pyb::arg("text"),
                 pyb::arg("today") = pyb::none());
    add_function(catalog, "_shader_contract_check", "source, entry, contract_text", &shader_contract_check,
                 pyb::arg("source"), pyb::arg("entry"), pyb::arg("contract_text"));
}

}  // namespace qv::py::shader_check
