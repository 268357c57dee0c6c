#pragma once
// The blend table and the alpha combine table: built once, when the first 32-bit image is
// made, and only read afterwards, so drawing never divides.
#include <cstdint>

#include "platform/errors.h"

namespace tav {

struct BlendTables {
    // [a][s][d]: the channel that colour channel s of alpha a leaves over destination channel d.
    uint8_t blend[256][256][256];
    // [a][b]: the alpha that alpha a leaves over destination alpha b.
    uint8_t alpha[256][256];
};

// Builds the tables once per process; a failure to allocate them is a critical error.
void ensure_blend_tables(ErrorModel& errors);
// The tables; only valid after ensure_blend_tables.
const BlendTables& blend_tables();

}  // namespace tav
