#pragma once
// Counts the bytes that the program asks the C heap for, whoever asks: malloc, calloc,
// realloc and the aligned allocations, operator new (which takes its memory from malloc), and
// so every decoder library with them. Memory that is allocated but never touched counts in
// full, which resident memory would not show. Linked only into the tests that measure
// allocations: it takes the place of malloc for the whole program.
#include <cstdint>

namespace tav::test {

// Whether this program's allocations are counted: not under a sanitizer or a tool that brings
// its own malloc. Found by trying.
bool allocations_counted();

// The most bytes held at once from its making on, above what was held when it was made.
class AllocationPeak {
public:
    AllocationPeak();
    uint64_t bytes() const;

private:
    int64_t start_;
};

}  // namespace tav::test
