#include "gpu/webgpu/object_cache.hpp"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "foundation/util/log.hpp"

namespace qv::gpu {
namespace {

// Entries per kind. Modules keep their whole text in the key (the terrain
// program is some 300 KB), so they have the smallest bound.
constexpr std::array<std::size_t, kCachedKindCount> kCapacity = {256, 1024, 1024, 512, 512};

struct Entry {
    bool ready = false;  // false while the first caller creates it
    CachedObject object;
    std::vector<CachedObject> kept;
    std::uint64_t last_use = 0;
};

struct Table {
    std::unordered_map<std::string, Entry> entries;
    CachedKindCounts counts;
};

struct DeviceObjects {
    std::mutex mutex;
    std::condition_variable settled;  // an entry became ready or was dropped
    std::array<Table, kCachedKindCount> tables;
    std::uint64_t clock = 0;
    bool closed = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<WGPUDevice, std::shared_ptr<DeviceObjects>> devices;
};

Registry& registry() {
    // Never destroyed: at exit the driver may be gone before static
    // destructors would release what the process device kept.
    static auto* instance = new Registry();
    return *instance;
}

std::shared_ptr<DeviceObjects> objects_of(const Device& device) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find(device.get());
    return it == r.devices.end() ? nullptr : it->second;
}

// Drops the least recently used ready entry while the table is over its bound.
// Returns the dropped entries so their objects are released outside the lock.
std::vector<Entry> evict_over_capacity(Table& table, std::size_t capacity) {
    std::vector<Entry> dropped;
    while (table.entries.size() > capacity) {
        auto oldest = table.entries.end();
        for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
            if (it->second.ready && (oldest == table.entries.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        }
        if (oldest == table.entries.end()) break;
        dropped.push_back(std::move(oldest->second));
        table.entries.erase(oldest);
        ++table.counts.evicted;
    }
    return dropped;
}

}  // namespace

std::string_view display_name(CachedKind kind) noexcept {
    switch (kind) {
        case CachedKind::ShaderModule: return "shader module";
        case CachedKind::BindGroupLayout: return "bind group layout";
        case CachedKind::PipelineLayout: return "pipeline layout";
        case CachedKind::RenderPipeline: return "render pipeline";
        case CachedKind::ComputePipeline: return "compute pipeline";
    }
    return "object";
}

CacheKey& CacheKey::text(std::string_view value) {
    number(value.size());
    bytes_.append(value);
    return *this;
}

CacheKey& CacheKey::number(std::uint64_t value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes_.append(raw, sizeof raw);
    return *this;
}

CacheKey& CacheKey::real(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return number(bits);
}

ObjectCacheStats object_cache_stats(const Device& device) {
    ObjectCacheStats stats;
    const auto objects = objects_of(device);
    if (!objects) return stats;
    std::lock_guard lock(objects->mutex);
    for (std::size_t i = 0; i < kCachedKindCount; ++i) {
        stats.kinds[i] = objects->tables[i].counts;
        stats.kinds[i].entries = objects->tables[i].entries.size();
        stats.kinds[i].capacity = kCapacity[i];
    }
    return stats;
}

void open_object_cache(const Device& device) {
    if (!device) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.devices.try_emplace(device.get(), std::make_shared<DeviceObjects>());
}

void close_object_cache(const Device& device) {
    if (!device) return;
    std::shared_ptr<DeviceObjects> objects;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.devices.find(device.get());
        if (it == r.devices.end()) return;
        objects = std::move(it->second);
        r.devices.erase(it);
    }
    std::array<Table, kCachedKindCount> dropped;
    {
        std::lock_guard lock(objects->mutex);
        objects->closed = true;
        dropped = std::move(objects->tables);
        objects->tables = {};
    }
    objects->settled.notify_all();
    // `dropped` releases the kept objects here, outside both locks.
}

namespace detail {

Result<CachedObject> find_or_create(const Device& device, CachedKind kind, CacheKey key,
                                    const std::function<Result<CachedObject>()>& create) {
    const auto objects = key.keyable() ? objects_of(device) : nullptr;
    if (!objects) return create();
    const std::size_t index = static_cast<std::size_t>(kind);
    std::string bytes = key.bytes();

    std::unique_lock lock(objects->mutex);
    for (;;) {
        if (objects->closed) {
            lock.unlock();
            return create();
        }
        Table& table = objects->tables[index];
        auto it = table.entries.find(bytes);
        if (it == table.entries.end()) break;
        if (it->second.ready) {
            ++table.counts.reused;
            it->second.last_use = ++objects->clock;
            return it->second.object;
        }
        objects->settled.wait(lock);
    }

    objects->tables[index].entries.try_emplace(bytes);
    ++objects->tables[index].counts.created;
    // Other threads may now wait for this creation, one of them perhaps with
    // the interpreter lock held: what this thread logs meanwhile is held back
    // until the entry is settled and they are woken.
    foundation::util::log::LockHeldMark held;
    lock.unlock();
    std::optional<Result<CachedObject>> attempt;
    try {
        attempt.emplace(create());
    } catch (...) {
        // Waiters must not wait for an entry nobody will finish.
        lock.lock();
        auto pending = objects->tables[index].entries.find(bytes);
        if (pending != objects->tables[index].entries.end() && !pending->second.ready)
            objects->tables[index].entries.erase(pending);
        lock.unlock();
        objects->settled.notify_all();
        throw;
    }
    Result<CachedObject>& made = *attempt;
    lock.lock();

    std::vector<Entry> dropped;
    Table& table = objects->tables[index];
    auto it = table.entries.find(bytes);
    if (it != table.entries.end() && !it->second.ready) {
        if (made) {
            it->second.ready = true;
            it->second.object = *made;
            it->second.kept = key.take_kept();
            it->second.last_use = ++objects->clock;
            dropped = evict_over_capacity(table, kCapacity[index]);
        } else {
            // Not kept: the next request asks the device again, and gets
            // (and reports) its verdict itself.
            table.entries.erase(it);
        }
    }
    lock.unlock();
    objects->settled.notify_all();
    return std::move(made);
}

bool is_kept(const Device& device, CachedKind kind, const CacheKey& key) {
    const auto objects = key.keyable() ? objects_of(device) : nullptr;
    if (!objects) return false;
    std::lock_guard lock(objects->mutex);
    if (objects->closed) return false;
    const Table& table = objects->tables[static_cast<std::size_t>(kind)];
    const auto it = table.entries.find(key.bytes());
    return it != table.entries.end() && it->second.ready;
}

}  // namespace detail

}  // namespace qv::gpu
