// seal_provenance and verify_provenance: the signed provenance manifest of a
// rendered frame. Arguments are converted first, in parameter order; the
// tile records, read by item access, are converted after the seed and map
// checks, as the native seal orders its checks.
#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "repro/provenance/digest.hpp"
#include "repro/provenance/manifest.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "foundation/crypto/ed25519.hpp"

namespace qv::py::provenance {

namespace {

namespace pv = repro::provenance;

constexpr const char* kSealWithoutImage =
    "calling seal_provenance without image_bytes is deprecated; the legacy schema_version 1 manifest does not "
    "bind the rendered image";
constexpr const char* kVerifyWithoutImage =
    "calling verify_provenance without image_bytes is deprecated; only legacy schema_version 1 manifests can be "
    "verified without it";

// Docstring body. contribute_provenance hands it to signature_doc together with a signature
// written by hand, so a new parameter has to be added here, in that signature and in the pyb::arg
// list.
constexpr const char* kSealProse =
    "Seal a rendered frame's provenance.\n"
    "\n"
    "Builds the sorted SHA256 Merkle tree over the contributing-tile leaves plus\n"
    "the source-map leaf and the image leaf, signs the root with the 32-byte\n"
    "Ed25519 seed `private_key` and returns the `provenance.json` manifest bytes.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "source_map : numpy.ndarray\n"
    "    The `(H, W)` uint32 per-pixel source-id map from `AovFrame.source_id()`.\n"
    "contributing_tiles : iterable of dict\n"
    "    The records from `TerrainRenderer.read_contributing_tiles()`.\n"
    "private_key : bytes\n"
    "    The 32-byte Ed25519 seed.\n"
    "image_bytes : bytes, optional\n"
    "    The exact bytes of the published image. Omitting them is deprecated:\n"
    "    it raises a `DeprecationWarning` and returns the 1.38.0 schema v1\n"
    "    manifest without image binding.\n"
    "\n"
    "The manifest carries the public key of `private_key`. A seal proves that\n"
    "whoever holds that key signed these tiles, this source map and (schema v2)\n"
    "these image bytes; it does not say who that is. Publish the public key\n"
    "through a channel readers already trust, so that they can pass it to\n"
    "`verify_provenance` as `trusted_public_key`.";

constexpr const char* kVerifyProse =
    "Verify a provenance manifest against a source map and image bytes.\n"
    "\n"
    "Rebuilds the Merkle root from the manifest's leaf records plus the\n"
    "source-map leaf recomputed from `source_map` and the image leaf recomputed\n"
    "from `image_bytes`, checks that it matches the signed root, that the\n"
    "manifest `image_sha256` equals the digest of the supplied image bytes and\n"
    "that the Ed25519 signature verifies against the embedded public key.\n"
    "Returns `False` on any mismatch and raises `ValueError` only for a\n"
    "structurally malformed manifest. Omitting `image_bytes` is deprecated: it\n"
    "raises a `DeprecationWarning` and verifies only legacy schema v1 (1.38.0)\n"
    "manifests; a schema v2 manifest without `image_bytes` raises `ValueError`.\n"
    "\n"
    "\n"
    "What `True` proves: the manifest is unchanged since it was signed, and the\n"
    "source map and (schema v2) image bytes are the ones it was signed over,\n"
    "by the holder of the public key the manifest itself carries. It proves\n"
    "integrity, not authorship: anyone can re-seal an altered image with a key\n"
    "of their own, and that manifest verifies too. A schema v1 manifest binds\n"
    "no image, so it verifies with any image bytes. To know who signed, pass\n"
    "the 32-byte public key you trust as `trusted_public_key`: a manifest\n"
    "carrying any other key then verifies `False`. Without it, compare the\n"
    "manifest's `public_key` with a key you trust yourself.\n"
    "\n"
    "trusted_public_key : bytes, optional\n"
    "    The 32-byte Ed25519 public key the manifest must carry; another length\n"
    "    raises `ValueError`.";

// A copy of a secret that is wiped however the call ends.
struct SecretCopy {
    // Initialised directly from the vector bytes_argument returns, so seal_provenance keeps no
    // second, unwiped copy of the seed in a local of its own.
    std::vector<std::uint8_t> bytes;
    // Runs on a normal return and while an exception unwinds, so a refused map or a bad tile
    // record also ends with the seed wiped.
    ~SecretCopy() { foundation::crypto::wipe_secret(bytes); }
};

// A NumPy uint32 array of two dimensions, read in logical row-major order
// whatever its strides; nothing is converted.
pv::SourceMap source_map_argument(const pyb::handle& value, const char* name) {
    // `array` has to outlive `view`: the view holds bare pointers into the NumPy buffer and does
    // not check indices, so the loops below stay within its shape.
    const auto array = typed_array_argument<std::uint32_t>(value, name, 2);
    const auto view = array.unchecked<2>();
    pv::SourceMap map;
    map.height = static_cast<std::uint32_t>(view.shape(0));
    map.width = static_cast<std::uint32_t>(view.shape(1));
    // The product is taken in size_t, because two sides that each fit 32 bits can exceed them
    // together: 70000 x 70000 is 4900000000. An empty map reserves nothing and skips the loops.
    map.values.reserve(static_cast<std::size_t>(view.shape(0)) * static_cast<std::size_t>(view.shape(1)));
    for (pyb::ssize_t row = 0; row < view.shape(0); ++row) {
        // Element (row, column) lands at row * width + column; in a map 2 high and 3 wide, (1, 2)
        // becomes values[5].
        for (pyb::ssize_t column = 0; column < view.shape(1); ++column) map.values.push_back(view(row, column));
    }
    return map;
}

// The span borrows from the caller's vector, which must stay alive while it is used; both callers
// pass locals that last until they return. An absent value stays distinct from a present but empty
// one, which gives a span of length 0.
std::optional<std::span<const std::uint8_t>> as_span(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return std::span<const std::uint8_t>(*bytes);
}

// Needs the interpreter lock. Stack level 1 attributes the warning to the Python line that called
// the bound function, since native code has no Python frame of its own.
void deprecation_warning(const char* text) {
    // Raises when the warning filters turn the warning into an error.
    if (PyErr_WarnEx(PyExc_DeprecationWarning, text, 1) != 0) throw pyb::error_already_set();
}

// Refusals read as the error's whole text: "bad 'signature': " and the hex
// decoder's message, say.
[[noreturn]] void raise_value_error(const Error& error) { raise_as(PyExc_ValueError, error, ErrorText::Full); }

// Item access on a tile record; any failure counts as a missing member.
std::optional<pyb::object> tile_member(const pyb::handle& item, const char* key) {
    PyObject* value = PyObject_GetItem(item.ptr(), pyb::str(key).ptr());
    if (!value) {
        // The pending Python error has to go before returning normally; otherwise later Python
        // calls would run with it still set.
        clear_conversion_error(PyExc_LookupError);
        return std::nullopt;
    }
    // PyObject_GetItem returned a new reference, so it is taken over rather than counted again.
    return pyb::reinterpret_steal<pyb::object>(value);
}

// One integer member of a tile record: an int (or an object usable as one)
// from 0 to 4294967295.
std::uint32_t parse_tile_dict(const pyb::handle& item, std::size_t index, const char* key) {
    const std::string tile = "contributing tile " + std::to_string(index);
    const auto value = tile_member(item, key);
    if (!value) throw pyb::value_error(tile + " missing '" + key + "'");
    // Builds the exception without throwing it, so that every refusal below reads the same: 1.5,
    // -1 and 4294967296 all give this message, whichever test catches them.
    const auto refuse = [&] { return pyb::value_error(tile + ": '" + key + "' must be a non-negative integer"); };
    // Floats and strings stop here, as they have no __index__. NumPy integers pass, and so does
    // True, which is read as 1.
    if (!PyIndex_Check(value->ptr())) throw refuse();
    // May run a Python-level __index__, which can raise; that error is replaced by the common
    // refusal.
    PyObject* number = PyNumber_Index(value->ptr());
    if (!number) {
        clear_conversion_error();
        throw refuse();
    }
    const auto owned = pyb::reinterpret_steal<pyb::object>(number);
    int overflow = 0;
    // A number too large for long long sets `overflow` instead of raising: 2**70 gives overflow 1
    // and v -1. 4294967296 still fits, leaves overflow at 0 and is caught by the upper bound;
    // 4294967295 is the largest value accepted.
    const long long v = PyLong_AsLongLongAndOverflow(owned.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > 0xFFFFFFFFLL) {
        clear_conversion_error();
        throw refuse();
    }
    return static_cast<std::uint32_t>(v);
}

// The hash is checked first, then the integers in the order they are read, so a record with
// several faults reports the first of these. `index` counts from zero and serves only the
// messages.
pv::ContributingTile tile_argument(const pyb::handle& item, std::size_t index) {
    const std::string tile = "contributing tile " + std::to_string(index);
    const auto hash = tile_member(item, "content_hash");
    if (!hash) throw pyb::value_error(tile + " missing 'content_hash'");
    if (!PyUnicode_Check(hash->ptr())) throw pyb::value_error(tile + ": 'content_hash' must be a hex string");
    auto content = pv::from_hex(hash->cast<std::string>());
    if (!content) raise(Error::invalid_argument(tile + ": bad content_hash: " + content.error().message()));
    // Has to come before the copy, which writes as many bytes as were decoded and has no bound of
    // its own. 32 bytes correspond to 64 hex digits.
    if (content->size() != 32) throw pyb::value_error(tile + ": content_hash must be 32 bytes");

    pv::ContributingTile out;
    std::copy(content->begin(), content->end(), out.content_hash.begin());
    out.family_slot = parse_tile_dict(item, index, "family_slot");
    out.source_id = parse_tile_dict(item, index, "source_id");
    out.tile_x = parse_tile_dict(item, index, "tile_x");
    out.tile_y = parse_tile_dict(item, index, "tile_y");
    out.mip_level = parse_tile_dict(item, index, "mip_level");
    return out;
}

// Takes any iterable, a generator included, and consumes it once. An object that cannot be
// iterated raises Python's own error.
std::vector<pv::ContributingTile> tiles_argument(const pyb::handle& tiles) {
    PyObject* iterator = PyObject_GetIter(tiles.ptr());
    if (!iterator) throw pyb::error_already_set();
    const auto owned = pyb::reinterpret_steal<pyb::object>(iterator);
    std::vector<pv::ContributingTile> out;
    while (PyObject* item = PyIter_Next(owned.ptr())) {
        const auto held = pyb::reinterpret_steal<pyb::object>(item);
        // The number of tiles already stored is the index of this one: the third record is
        // reported as tile 2.
        out.push_back(tile_argument(held, out.size()));
    }
    // PyIter_Next returns null both at the end and on failure. Without this test, a generator that
    // raised halfway would pass as a shorter but complete tile list.
    if (PyErr_Occurred()) throw pyb::error_already_set();
    return out;
}

pyb::bytes seal_provenance(const pyb::object& source_map, const pyb::object& contributing_tiles,
                           const pyb::object& private_key, const pyb::object& image_bytes) {
    const pv::SourceMap map = source_map_argument(source_map, "source_map");
    const SecretCopy seed{bytes_argument(private_key, "private_key")};
    const auto image = optional_bytes_argument(image_bytes, "image_bytes");

    // Comes before the seed and map checks, so where filters turn the warning into an error, that
    // error is raised even when the seed is wrong too.
    if (!image) deprecation_warning(kSealWithoutImage);
    // A refusal here leaves contributing_tiles untouched: a generator passed in has not yet been
    // advanced.
    if (auto checked = pv::check_seal_arguments(seed.bytes, map); !checked) raise_value_error(checked.error());
    const std::vector<pv::ContributingTile> tiles = tiles_argument(contributing_tiles);
    // Compares the map with the tiles, so it can only run once all records are converted.
    if (auto covered = pv::check_albedo_coverage(map, tiles); !covered) raise_value_error(covered.error());

    // The inputs passed every check: what is left to fail is the crypto
    // library or the writer.
    auto manifest = pv::seal_provenance(map, tiles, seed.bytes, as_span(image));
    if (!manifest) raise_as(PyExc_RuntimeError, manifest.error(), ErrorText::Full);
    return pyb::bytes(*manifest);
}

bool verify_provenance(const pyb::object& source_map, const pyb::object& manifest, const pyb::object& image_bytes,
                       const pyb::object& trusted_public_key) {
    const pv::SourceMap map = source_map_argument(source_map, "source_map");
    const std::vector<std::uint8_t> manifest_bytes = bytes_argument(manifest, "manifest");
    const auto image = optional_bytes_argument(image_bytes, "image_bytes");
    const auto trusted = optional_bytes_argument(trusted_public_key, "trusted_public_key");
    // Tested before the manifest is parsed, so a key of the wrong length raises ValueError
    // whatever the manifest holds.
    if (trusted && trusted->size() != 32) throw pyb::value_error("trusted_public_key must be 32 bytes");

    auto parsed = pv::ProvenanceManifest::parse(manifest_bytes);
    // Unlike sealing, the refusal comes before the deprecation warning: a malformed manifest
    // raises ValueError without any warning.
    if (!parsed) raise_value_error(parsed.error());
    if (!image) deprecation_warning(kVerifyWithoutImage);
    auto verified = parsed->verify(map, as_span(image), as_span(trusted));
    // Tests whether there is an answer, not what it is. A mismatch arrives as a value holding
    // false and is returned; only an error becomes ValueError.
    if (!verified) raise_value_error(verified.error());
    return *verified;
}

}  // namespace

void contribute_provenance(BindingCatalog& catalog) {
    catalog.add_function("seal_provenance", [](pyb::module_& m) {
        // The docstring is a temporary that lives until the end of this expression. That suffices,
        // because cpp_function copies its name and doc strings while it is constructed.
        return pyb::cpp_function(
            &seal_provenance, pyb::name("seal_provenance"), pyb::scope(m), pyb::arg("source_map"),
            pyb::arg("contributing_tiles"), pyb::arg("private_key"), pyb::arg("image_bytes") = pyb::none(),
            pyb::doc(signature_doc("seal_provenance", "source_map, contributing_tiles, private_key, image_bytes=None",
                                   kSealProse)
                         .c_str()));
    });
    // Both optional arguments default to None, which the `const pyb::object&` parameters accept;
    // verify_provenance then turns None into an empty optional through optional_bytes_argument.
    catalog.add_function("verify_provenance", [](pyb::module_& m) {
        return pyb::cpp_function(
            &verify_provenance, pyb::name("verify_provenance"), pyb::scope(m), pyb::arg("source_map"),
            pyb::arg("manifest"), pyb::arg("image_bytes") = pyb::none(), pyb::arg("trusted_public_key") = pyb::none(),
            pyb::doc(signature_doc("verify_provenance", "source_map, manifest, image_bytes=None, trusted_public_key=None",
                                   kVerifyProse)
                         .c_str()));
    });
}

}  // namespace qv::py::provenance
