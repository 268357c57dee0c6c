#include "tests/support/counting_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <thread>

#include "platform/sanitizer.h"

// A sanitizer's build keeps its own allocator: nothing here takes the place of malloc there.
#if !defined(TAV_ADDRESS_SANITIZER) && !defined(__SANITIZE_THREAD__)
#define TAV_REPLACES_MALLOC 1
#endif

namespace tav::test {
namespace {

#if TAV_REPLACES_MALLOC
// The size asked for of every block the program holds, by its address: an open-addressed table
// that needs no allocation of its own. A block from before these functions were in place is
// not in it and counts for nothing when it is freed.
constexpr int table_bits = 20;
constexpr size_t table_slots = size_t{1} << table_bits;
struct Slot {
    void* block;
    size_t size;
};
Slot table[table_slots];
size_t blocks = 0;
#endif
bool overflowed = false;  // more blocks than the table holds: the figures are no longer whole
uint64_t held = 0;        // bytes asked for and not yet freed
uint64_t most = 0;        // the most held since the last AllocationPeak began
std::atomic_flag busy = ATOMIC_FLAG_INIT;

struct Lock {
    Lock() {
        // A holder preempted on the same core needs the core back to let go.
        while (busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

#if TAV_REPLACES_MALLOC
size_t home(const void* block) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15u >> (64 - table_bits));
}

void note(void* block, size_t size) {
    if (!block) return;
    const Lock lock;
    if (blocks >= table_slots / 4 * 3) {
        overflowed = true;
        return;
    }
    size_t i = home(block);
    while (table[i].block) i = (i + 1) % table_slots;
    table[i] = {block, size};
    ++blocks;
    held += size;
    if (held > most) most = held;
}

// The block leaves the table (later blocks of its run move back into the gap it leaves).
void forget(void* block) {
    if (!block) return;
    const Lock lock;
    size_t i = home(block);
    while (table[i].block != block) {
        if (!table[i].block) return;
        i = (i + 1) % table_slots;
    }
    held -= table[i].size;
    --blocks;
    for (size_t j = (i + 1) % table_slots; table[j].block; j = (j + 1) % table_slots) {
        const size_t k = home(table[j].block);
        // Slot j may move to the gap at i unless its home lies after i, up to j.
        if (i <= j ? (i < k && k <= j) : (i < k || k <= j)) continue;
        table[i] = table[j];
        i = j;
    }
    table[i] = {};
}

// While a block is being moved, the old and the new one are both held.
void note_moving(size_t size) {
    const Lock lock;
    if (held + size > most) most = held + size;
}
#endif

}  // namespace

AllocationPeak::AllocationPeak() {
    const Lock lock;
    start_ = static_cast<int64_t>(held);
    most = held;
}

uint64_t AllocationPeak::bytes() const {
    const Lock lock;
    if (overflowed) return UINT64_MAX;
    return most - static_cast<uint64_t>(start_);
}

bool allocations_counted() {
    // Called through pointers, so that the compiler cannot put this file's own malloc in their
    // place: a tool such as valgrind takes over the calls to it.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    const AllocationPeak peak;
    release(allocate(1 << 20));
    return peak.bytes() >= (1 << 20) && peak.bytes() != UINT64_MAX;
}

}  // namespace tav::test

// The replacements that glibc asks for (malloc, free, calloc, realloc and the aligned
// allocations), each passing on to glibc's own allocator.
#if TAV_REPLACES_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    tav::test::note(p, n);
    return p;
}

void free(void* p) {
    tav::test::forget(p);
    __libc_free(p);
}

void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    tav::test::note(p, count * n);
    return p;
}

void* realloc(void* p, size_t n) {
    if (!p) return malloc(n);
    if (n == 0) {
        free(p);
        return nullptr;
    }
    tav::test::note_moving(n);
    void* q = __libc_realloc(p, n);
    if (q) {
        tav::test::forget(p);
        tav::test::note(q, n);
    }
    return q;
}

void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    tav::test::note(p, n);
    return p;
}

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, n);
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t n) { return memalign(4096, n); }

void* pvalloc(size_t n) { return memalign(4096, (n + 4095) & ~size_t{4095}); }
}
#endif
