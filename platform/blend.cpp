#include "platform/blend.h"

#include <atomic>
#include <mutex>
#include <new>

namespace tav {

namespace {
// Immutable once built and shared by every image of the process, like the font.
std::atomic<BlendTables*> tables{nullptr};
std::once_flag built;

BlendTables* build_blend_tables() {
    auto* t = new (std::nothrow) BlendTables;
    if (!t) return nullptr;
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned s = 0; s < 256; ++s)
            for (unsigned d = 0; d < 256; ++d)
                t->blend[a][s][d] = static_cast<uint8_t>((a * s + (255 - a) * d + 127) / 255);
        for (unsigned b = 0; b < 256; ++b)
            t->alpha[a][b] = static_cast<uint8_t>((255 * a + 255 * b - a * b + 127) / 255);
    }
    return t;
}
}  // namespace

void ensure_blend_tables(ErrorModel& errors) {
    // Every translucent box asks: once built, the answer is one load.
    if (tables.load(std::memory_order_acquire)) return;
    std::call_once(built, [] { tables.store(build_blend_tables(), std::memory_order_release); });
    if (!tables.load(std::memory_order_acquire)) errors.out_of_storage(StorageKind::blend_tables);
}

const BlendTables& blend_tables() { return *tables.load(std::memory_order_relaxed); }

}  // namespace tav
