// The page table's bucket hash of a tile (lod, x, y). The host builds every
// page table with the same hash, so a shader that probes one must compute it
// bit for bit as the host does; every prober takes it from this one text.
fn height_page_hash(lod: u32, x: u32, y: u32) -> u32 {
    var h = lod * 0x9E3779B9u;
    h = h ^ (x * 0x85EBCA6Bu);
    h = (h << 13u) | (h >> 19u);
    h = h ^ (y * 0xC2B2AE35u);
    return h ^ (h >> 16u);
}
