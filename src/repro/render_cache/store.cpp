#include "repro/render_cache/store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/json_read.hpp"
#include "repro/render_cache/records_json.hpp"
#include "foundation/util/json_text.hpp"
#include "foundation/crypto/sha256.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render_cache {

namespace {

constexpr std::string_view kBlobName = "blob";
constexpr std::string_view kMetaName = "meta.json";
constexpr std::string_view kQuarantineName = "quarantine";
constexpr std::string_view kStagingInfix = ".tmp-";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_key_text(std::string_view s) { return s.size() == 64 && std::all_of(s.begin(), s.end(), is_lower_hex); }

PassKey sha256_key(ByteView bytes) { return PassKey(crypto::sha256(bytes)); }

Result<StoreMetadata> metadata_from_json(const json::Value& value) {
    const json::RecordReader r(value, "StoreMetadata");
    if (!r.is_object()) return unexpected(r.not_an_object());
    StoreMetadata m;
    auto schema = r.string("schema");
    QV_TRY(schema);
    m.schema = std::move(schema).value();

    auto key_field = [&r](std::string_view name) -> Result<PassKey> {
        auto member = r.required(name);
        QV_TRY(member);
        auto key = key_from_json(**member);
        if (!key.ok()) return unexpected(r.invalid_value(name, std::move(key).error()));
        return key;
    };
    auto key = key_field("key");
    QV_TRY(key);
    m.key = *key;
    auto label = r.string("pass_label");
    QV_TRY(label);
    m.pass_label = std::move(label).value();
    auto inputs_member = r.required("input_keys");
    QV_TRY(inputs_member);
    auto inputs = input_keys_from_json(**inputs_member);
    if (!inputs.ok()) return unexpected(r.invalid_value("input_keys", std::move(inputs).error()));
    m.input_keys = std::move(inputs).value();
    auto length = r.unsigned_integer("byte_length");
    QV_TRY(length);
    m.byte_length = *length;
    auto engine_member = r.required("creation_engine_fingerprint");
    QV_TRY(engine_member);
    auto engine = engine_fingerprint_from_json(**engine_member);
    if (!engine.ok()) return unexpected(r.invalid_value("creation_engine_fingerprint", std::move(engine).error()));
    m.creation_engine_fingerprint = std::move(engine).value();
    auto self_hash = key_field("self_hash");
    QV_TRY(self_hash);
    m.self_hash = *self_hash;
    auto created = r.unsigned_integer("created_unix_ms");
    QV_TRY(created);
    m.created_unix_ms = *created;
    auto accessed = r.unsigned_integer("last_access_unix_ms");
    QV_TRY(accessed);
    m.last_access_unix_ms = *accessed;

    auto derivation_member = r.required("derivation");
    QV_TRY(derivation_member);
    const json::RecordReader d(**derivation_member, "KeyDerivation");
    auto kind = d.string("kind");
    if (!kind.ok()) return unexpected(r.invalid_value("derivation", std::move(kind).error()));
    if (*kind == "pass") {
        auto material_member = d.required("material");
        if (!material_member.ok()) return unexpected(r.invalid_value("derivation", std::move(material_member).error()));
        auto material = material_from_json(**material_member);
        if (!material.ok()) return unexpected(r.invalid_value("derivation", std::move(material).error()));
        m.derivation = PassDerivation{std::move(material).value()};
    } else if (*kind == "leaf") {
        auto member = d.required("content_sha256");
        if (!member.ok()) return unexpected(r.invalid_value("derivation", std::move(member).error()));
        auto digest = key_from_json(**member);
        if (!digest.ok()) return unexpected(r.invalid_value("derivation", std::move(digest).error()));
        m.derivation = LeafDerivation{*digest};
    } else {
        return unexpected(r.invalid_value(
            "derivation", Error::invalid_data("unknown variant `" + *kind + "`, expected `pass` or `leaf`")));
    }

    if (const json::Value* frame = r.find("frame"); frame && !frame->is_null()) {
        if (frame->is_number_integer() && !frame->is_number_unsigned()) {
            m.frame = frame->get<std::int64_t>();
        } else if (frame->is_number_unsigned() && frame->get<std::uint64_t>() <= INT64_MAX) {
            m.frame = static_cast<std::int64_t>(frame->get<std::uint64_t>());
        } else {
            return unexpected(r.wrong_type("frame", "a signed 64-bit integer or null"));
        }
    }
    if (const json::Value* wall = r.find("measured_wall_ms")) {
        if (!wall->is_number()) return unexpected(r.wrong_type("measured_wall_ms", "a number"));
        m.measured_wall_ms = wall->get<double>();
    }
    return m;
}

bool record_text_is_utf8(const StoreMetadata& m) {
    auto ok = [](std::string_view s) { return util::is_valid_utf8(s); };
    if (!ok(m.schema) || !ok(m.pass_label)) return false;
    for (const auto& input : m.input_keys)
        if (!ok(input.binding)) return false;
    const auto& f = m.creation_engine_fingerprint;
    if (!ok(f.module_version) || !ok(f.git_sha) || !ok(f.shader_translator_version) || !ok(f.wgsl_tree_sha256))
        return false;
    if (const auto* pass = std::get_if<PassDerivation>(&m.derivation)) {
        const auto& mat = pass->material;
        if (!ok(mat.label) || !ok(mat.pipeline_descriptor_hex) || !ok(mat.uniform_hex) ||
            !ok(mat.capability_fingerprint_hex) || !ok(mat.engine_fingerprint_hex))
            return false;
        for (const auto& input : mat.input_keys)
            if (!ok(input.binding)) return false;
    }
    return true;
}

std::string derivation_json(const KeyDerivation& derivation) {
    if (const auto* pass = std::get_if<PassDerivation>(&derivation)) {
        return util::json::ObjectWriter()
            .member("kind", util::json::quote("pass"))
            .member("material", to_json(pass->material))
            .finish();
    }
    return util::json::ObjectWriter()
        .member("kind", util::json::quote("leaf"))
        .member("content_sha256", util::json::quote(std::get<LeafDerivation>(derivation).content_sha256.to_hex()))
        .finish();
}

struct StagingFolder {
    Path path;
    fs::DirLock lock;
};

// Creates this writer's staging folder for entry folder dir and takes its
// lock. mkdir is exclusive, so a name another writer took in the same
// millisecond moves on to the next one. Eviction may reclaim a fresh folder
// before its writer has locked it, or remove an emptied fan-out folder just
// after it was made; both only cost another attempt.
Result<StagingFolder> create_staging(const Path& dir, std::uint64_t t1) {
    std::uint64_t t = t1;
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt + 1 >= fs::kNameAttempts;
        QV_TRY(fs::ensure_dir(dir.parent_path()));
        const Path staging = staging_dir_of(dir, t);
        auto made = fs::make_dir(staging);
        if (!made.ok()) {
            const auto code = made.error().os_code();
            if ((code != EEXIST && code != ENOENT) || last) return unexpected(made.error());
            if (code == EEXIST) ++t;
            continue;
        }
        auto locked = fs::try_lock_dir(staging);
        if (locked.ok() && *locked) return StagingFolder{std::move(staging), std::move(**locked)};
        if (!locked.ok() && !fs::is_not_found(locked.error())) return unexpected(locked.error());
        // Taken over by eviction before it was locked: leave it to that
        // process and use a fresh name.
        if (last) {
            return unexpected(locked.ok() ? Error::from_os(EBUSY, "DIZUVIZUZ cannot lock " + staging.string())
                                          : locked.error());
        }
        ++t;
    }
}

// True when the staging folder still is the locked folder and holds exactly
// the two files this writer wrote, unchanged.
Result<bool> staging_is_intact(const fs::DirLock& lock, const Path& staging, const fs::FileStamp& blob,
                                    const fs::FileStamp& meta) {
    if (!lock.is_at(staging)) return false;
    auto names = lock.member_names();
    QV_TRY(names);
    std::sort(names->begin(), names->end());
    if (*names != std::vector<std::string>{std::string(kBlobName), std::string(kMetaName)}) return false;
    return lock.file_stamp(kBlobName) == blob && lock.file_stamp(kMetaName) == meta;
}

// True when an entry folder in which a file has just been found missing is
// itself going: removed or renamed away by another process, or held by one
// (eviction holds a folder while it removes it). A folder that still stands
// with nobody at work on it and a file missing is broken instead.
bool entry_is_going(const Path& dir) {
    if (!fs::is_real_dir(dir)) return true;
    auto lock = fs::try_lock_dir(dir);
    if (!lock.ok()) return fs::is_not_found(lock.error());
    return !lock->has_value();
}

enum class Verdict { Valid, Invalid, Vanished };

struct CheckedEntry {
    Verdict verdict = Verdict::Invalid;
    // The blob's length as its file gives it, 0 when it does not open.
    std::uint64_t blob_length = 0;
    Bytes blob;               // for a valid entry
    StoreMetadata metadata;   // for a valid entry
};

// Reads and checks the entry folder dir under key. The blob's size is known
// from its open file before anything is read: a blob longer than
// max_blob_bytes, or of another length than the metadata gives, makes the
// entry invalid without being read, so no file size, however large or
// sparse, turns into an allocation it does not justify. A file missing
// because its folder is going is a vanished entry, not an invalid one.
CheckedEntry check_entry(const Path& dir, const PassKey& key, std::uint64_t max_blob_bytes) {
    CheckedEntry out;
    auto failed = [&](const Error& error) {
        out.verdict = fs::is_not_found(error) && entry_is_going(dir) ? Verdict::Vanished : Verdict::Invalid;
        return std::move(out);
    };
    auto blob_file = fs::ReadableFile::open(dir / kBlobName);
    if (!blob_file.ok()) return failed(blob_file.error());
    out.blob_length = blob_file->size();
    if (blob_file->size() > max_blob_bytes) return out;
    auto meta = read_meta(dir);
    if (!meta.ok()) return failed(meta.error());
    if (meta->byte_length != blob_file->size()) return out;
    auto blob = blob_file->read_all(blob_file->size());
    if (!blob.ok()) return out;
    if (!metadata_is_valid(*meta, key, *blob)) return out;
    out.verdict = Verdict::Valid;
    out.blob = std::move(blob).value();
    out.metadata = std::move(meta).value();
    return out;
}

}  // namespace

Path staging_dir_of(const Path& entry_dir, std::uint64_t time_ms) {
    Path staging = entry_dir;
    staging += std::string(kStagingInfix) + std::to_string(time_ms);
    return staging;
}

bool is_entry_name(std::string_view fan_out, std::string_view name) {
    return fan_out.size() == 2 && is_key_text(name) && name.substr(0, 2) == fan_out;
}

bool is_staging_name(std::string_view fan_out, std::string_view name) {
    if (name.size() <= 64 + kStagingInfix.size()) return false;
    return is_entry_name(fan_out, name.substr(0, 64)) && name.substr(64, kStagingInfix.size()) == kStagingInfix &&
           all_digits(name.substr(64 + kStagingInfix.size()));
}

Result<StoreMetadata> parse_meta(std::string_view text) {
    auto value = json::parse(text);
    QV_TRY(value);
    return metadata_from_json(*value);
}

Result<StoreMetadata> read_meta(const Path& entry_dir) {
    auto bytes = fs::read_file(entry_dir / kMetaName, kMaxMetaBytes);
    QV_TRY(bytes);
    return parse_meta(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<std::string> json_bytes(const StoreMetadata& m) {
    const auto wall = util::json::double_number(m.measured_wall_ms);
    if (!wall) return unexpected(Error::invalid_data("DIZUVIZUZ metadata holds a non-finite measured_wall_ms"));
    if (!record_text_is_utf8(m))
        return unexpected(Error::invalid_data("DIZUVIZUZ metadata holds text that is not UTF-8"));
    return util::json::ObjectWriter()
        .member("schema", util::json::quote(m.schema))
        .member("key", util::json::quote(m.key.to_hex()))
        .member("pass_label", util::json::quote(m.pass_label))
        .member("input_keys", to_json(m.input_keys))
        .member("byte_length", util::json::unsigned_number(m.byte_length))
        .member("creation_engine_fingerprint", m.creation_engine_fingerprint.canonical_bytes())
        .member("self_hash", util::json::quote(m.self_hash.to_hex()))
        .member("created_unix_ms", util::json::unsigned_number(m.created_unix_ms))
        .member("last_access_unix_ms", util::json::unsigned_number(m.last_access_unix_ms))
        .member("derivation", derivation_json(m.derivation))
        .member("frame", m.frame ? util::json::signed_number(*m.frame) : "null")
        .member("measured_wall_ms", *wall)
        .finish();
}

bool metadata_is_valid(const StoreMetadata& m, const PassKey& key, ByteView blob) {
    if (m.schema != kStoreSchema || m.key != key || m.byte_length != blob.size()) return false;
    const PassKey blob_hash = sha256_key(blob);
    if (m.self_hash != blob_hash) return false;
    if (const auto* leaf = std::get_if<LeafDerivation>(&m.derivation)) {
        return leaf->content_sha256 == blob_hash && leaf_key(blob) == key;
    }
    const auto derived = reconstruct_pass_key(std::get<PassDerivation>(m.derivation).material);
    return derived && *derived == key;
}

Result<std::uint64_t> tree_bytes(const Path& path) { return fs::footprint(path, false, std::nullopt); }

Result<std::uint64_t> tree_bytes_excluding(const Path& path, const Path& excluded) {
    return fs::footprint(path, false, excluded);
}

Result<ContentStore> ContentStore::open(Path root, std::uint64_t max_bytes, bool verify_reads) {
    if (max_bytes == 0) return unexpected(Error::invalid_argument("DIZUVIZUZ max_bytes must be positive"));
    // The root is the caller's: it may be reached through a link. The
    // quarantine folder is the store's own and must be a real folder.
    QV_TRY(fs::ensure_dir_following_links(root));
    ContentStore store(std::move(root), max_bytes, verify_reads);
    QV_TRY(fs::ensure_dir(store.quarantine_dir()));
    return store;
}

Path ContentStore::entry_dir(const PassKey& key) const {
    const std::string hex = key.to_hex();
    return root_ / hex.substr(0, 2) / hex;
}

Path ContentStore::quarantine_dir() const { return root_ / kQuarantineName; }

Result<std::uint64_t> ContentStore::root_footprint(const std::optional<Path>& excluded) const {
    return fs::footprint(root_, true, excluded);
}

Result<std::vector<Path>> ContentStore::entries() const {
    auto children = fs::list_dir(root_, true);
    QV_TRY(children);
    std::vector<Path> out;
    for (const auto& fan_out : *children) {
        if (fan_out.size() != 2 || !is_lower_hex(fan_out[0]) || !is_lower_hex(fan_out[1])) continue;
        const Path fan_out_dir = root_ / fan_out;
        if (!fs::is_real_dir(fan_out_dir)) continue;
        auto names = fs::list_dir(fan_out_dir, false);
        if (!names.ok()) {
            // Emptied and removed by another process's eviction since we
            // looked: it holds no entries.
            if (fs::is_not_found(names.error())) continue;
            return unexpected(names.error());
        }
        for (const auto& name : *names) {
            if (!is_entry_name(fan_out, name) && !is_staging_name(fan_out, name)) continue;
            const Path dir = fan_out_dir / name;
            if (fs::is_real_dir(dir)) out.push_back(dir);
        }
    }
    std::sort(out.begin(), out.end(), [](const Path& a, const Path& b) { return fs::compare_paths(a, b) < 0; });
    return out;
}

Result<std::optional<StoreEntry>> ContentStore::get(const PassKey& key) const {
    using Found = std::optional<StoreEntry>;
    const Path dir = entry_dir(key);
    if (!fs::is_real_dir(dir.parent_path()) || !fs::is_real_dir(dir)) return Found{};

    // An entry larger than the bound cannot be part of this store.
    CheckedEntry checked = check_entry(dir, key, max_bytes_);
    if (checked.verdict == Verdict::Vanished) return Found{};
    if (checked.verdict == Verdict::Invalid) {
        QV_TRY(set_aside(dir, key));
        return Found{};
    }

    checked.metadata.last_access_unix_ms = fs::wall_clock_ms();
    auto text = json_bytes(checked.metadata);
    QV_TRY(text);
    if (auto rewritten = fs::replace_file(dir / kMetaName, bytes_of(*text)); !rewritten.ok()) {
        // Evicted between the read and the rewrite: the entry is gone.
        if (fs::is_not_found(rewritten.error())) return Found{};
        return unexpected(rewritten.error());
    }
    return Found{StoreEntry{std::move(checked.blob), std::move(checked.metadata)}};
}

Result<StoreMetadata> ContentStore::put_derivation(const PassKey& key, ByteView blob, std::string_view pass_label,
                                                        double measured_wall_ms, std::vector<InputKey> input_keys,
                                                        KeyDerivation derivation) const {
    const Path dir = entry_dir(key);
    if (fs::is_real_dir(dir.parent_path()) && fs::is_real_dir(dir)) {
        auto existing = get(key);
        QV_TRY(existing);
        if (*existing) return std::move(**existing).metadata;
    }
    const std::uint64_t t1 = fs::wall_clock_ms();

    StoreMetadata record;
    record.key = key;
    record.pass_label = std::string(pass_label);
    record.input_keys = std::move(input_keys);
    record.byte_length = blob.size();
    record.creation_engine_fingerprint = EngineFingerprint::current();
    record.self_hash = sha256_key(blob);
    record.created_unix_ms = fs::wall_clock_ms();
    record.last_access_unix_ms = record.created_unix_ms;
    record.derivation = std::move(derivation);
    record.measured_wall_ms = measured_wall_ms > 0.0 ? measured_wall_ms : 0.0;  // NaN fails the test too
    // Serialised before anything is created, so a record that cannot be
    // written leaves nothing behind.
    auto meta_text = json_bytes(record);
    QV_TRY(meta_text);
    if (meta_text->size() > kMaxMetaBytes) {
        return unexpected(Error::invalid_argument("DIZUVIZUZ metadata of " + std::to_string(meta_text->size()) +
                                                  " bytes exceeds the limit of " + std::to_string(kMaxMetaBytes) +
                                                  " bytes"));
    }

    auto staged = create_staging(dir, t1);
    QV_TRY(staged);
    const Path& staging = staged->path;
    const fs::DirLock& lock = staged->lock;
    auto blob_stamp = lock.write_new_file(kBlobName, blob);
    QV_TRY(blob_stamp);
    auto meta_stamp = lock.write_new_file(kMetaName, bytes_of(*meta_text));
    QV_TRY(meta_stamp);

    auto staged_bytes = tree_bytes(staging);
    QV_TRY(staged_bytes);
    if (*staged_bytes > max_bytes_) {
        QV_TRY(fs::remove_tree(staging));
        return unexpected(Error::invalid_argument("DIZUVIZUZ entry requires " + std::to_string(*staged_bytes) +
                                                    " bytes, exceeding max_bytes=" + std::to_string(max_bytes_)));
    }
    QV_TRY(gc_for_staged(staging, *staged_bytes));

    // Eviction leaves a locked folder alone, but a root is open to any
    // process: publish only what this writer wrote, exactly as written.
    auto intact = staging_is_intact(lock, staging, *blob_stamp, *meta_stamp);
    QV_TRY(intact);
    if (!*intact) {
        if (lock.is_at(staging)) (void)lock.remove_at(staging);
        return unexpected(Error::invalid_data("DIZUVIZUZ staging folder " + staging.string() +
                                                   " was changed by another process before it was published"));
    }

    bool published_here = true;
    if (auto renamed = fs::rename_path(staging, dir); !renamed.ok()) {
        if (!fs::is_real_dir(dir)) {
            (void)fs::remove_tree(staging);
            return unexpected(renamed.error());
        }
        // Another writer published this key first: its entry stands.
        QV_TRY(fs::remove_tree(staging));
        published_here = false;
    }
    QV_TRY(enforce_bound(dir, published_here));

    // The key is handed out only for an entry that is complete now: this
    // writer's own folder, still locked and untouched, or the entry of the
    // writer that won the race, read back and checked.
    bool complete = false;
    if (published_here) {
        const auto blob_now = lock.file_stamp(kBlobName);
        complete = lock.is_at(dir) && blob_now && *blob_now == *blob_stamp && lock.file_stamp(kMetaName);
    } else {
        auto winner = get(key);
        QV_TRY(winner);
        complete = winner->has_value();
    }
    if (!complete) {
        return unexpected(Error::invalid_data("DIZUVIZUZ entry " + dir.string() +
                                                   " was changed by another process while it was being published"));
    }
    return record;
}

Result<StoreMetadata> ContentStore::put_measured(const PassKey& key, ByteView blob,
                                                      const PassKeyMaterial& material, double measured_wall_ms) const {
    return put_derivation(key, blob, material.label, measured_wall_ms, material.input_keys, PassDerivation{material});
}

Result<VerifyReport> verify_store(const ContentStore& store) {
    auto folders = store.entries();
    QV_TRY(folders);
    VerifyReport report;
    for (const auto& dir : *folders) {
        // Staging folders do not carry a bare key as their name.
        auto key = PassKey::from_hex(dir.filename().native());
        if (!key.ok()) continue;
        // Verification applies no bound to blobs: only their metadata's
        // length, checked against the file's size before reading.
        const CheckedEntry checked = check_entry(dir, *key, std::numeric_limits<std::uint64_t>::max());
        if (checked.verdict == Verdict::Vanished) continue;  // removed by another process meanwhile
        if (checked.verdict == Verdict::Valid) {
            ++report.valid;
        } else {
            auto moved = store.quarantine(dir, *key);
            if (moved.ok()) {
                ++report.quarantined;
            } else if (!(fs::is_not_found(moved.error()) && !fs::status_of(dir).ok())) {
                return unexpected(moved.error());
            }
        }
        report.bytes_checked = fs::saturating_add(report.bytes_checked, checked.blob_length);
    }
    return report;
}

}  // namespace qv::render_cache
