#pragma once
// The editor's statement model: each statement ends with the end-of-statement check of its
// line; tests and loops count as true when their evaluation left an error pending; table
// reads and stores test their subscripts first.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/numbers.h"

namespace tav {

class Statements {
public:
    explicit Statements(ErrorModel& errors) : errors_(errors) {}

    // The end of a statement.
    void end(unsigned line) { errors_.end_of_statement(line); }

    // The condition of a test: true when it holds or an error is pending; then the check of the
    // test's line runs before its action. A false test runs no check.
    bool test(unsigned line, bool condition) {
        if (!condition && !errors_.error_pending()) return false;
        errors_.end_of_statement(line);
        return true;
    }
    // The condition of a loop that runs while it holds, tested on entry and after every pass.
    bool loop_while(unsigned line, bool condition) { return test(line, condition); }

    // for counter = first to last: the counter takes first, first + 1, ... last (counted in 32
    // bits, so a last of 32767 ends too) and the body does not run when last < first.
    template <class Body>
    void for_range(unsigned line, int16_t& counter, int32_t first, int32_t last, Body&& body) {
        int32_t value = first;
        counter = wrap16(value);
        while (test(line, value <= last)) {
            body();
            counter = wrap16(++value);
        }
    }

private:
    ErrorModel& errors_;
};

// A table of the editor: every index range starts at 0 and runs to its upper bound; storage
// is zeroed and taken without overflow, and a failure to get it is critical error 1.
template <class T, size_t Dims>
class Table {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using Subscripts = std::array<int32_t, Dims>;

    explicit Table(ErrorModel& errors) : errors_(errors) {}
    Table(ErrorModel& errors, const Subscripts& upper) : errors_(errors) { size(upper); }
    ~Table() { std::free(data_); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Gives the table the ranges 0..upper, every element 0; an upper bound of -1 gives a range
    // without any index. A bound below -1 is refused with error 9 and leaves the table with no
    // elements, so that no subscript passes the range test.
    void size(const Subscripts& upper) {
        release();
        uint64_t total = 1;
        for (size_t d = 0; d < Dims; ++d) {
            if (upper[d] < -1) {
                counts_.fill(0);
                errors_.raise_runtime_error(error::subscript_out_of_range);
                return;
            }
            counts_[d] = static_cast<uint32_t>(static_cast<int64_t>(upper[d]) + 1);
            total *= counts_[d];  // at most 32768 * 32768 * 3: no overflow in 64 bits
        }
        if (total == 0) return;
        if (total > SIZE_MAX / sizeof(T)) errors_.out_of_storage(StorageKind::tables);
        data_ = static_cast<T*>(std::calloc(static_cast<size_t>(total), sizeof(T)));
        if (!data_) {
            counts_.fill(0);
            errors_.out_of_storage(StorageKind::tables);
        }
    }

    // A read: a subscript out of range raises 9 and that dimension's index 0 is used.
    T read(const Subscripts& subscripts) const {
        const size_t at = locate(subscripts);
        return data_ ? data_[at] : T{};
    }

    // A store: the subscripts are tested first; with an error then pending the value is not
    // computed and nothing is stored; otherwise the value is computed and stored, even when
    // computing it raised an error.
    template <class ValueFn>
    void store(const Subscripts& subscripts, ValueFn&& value) {
        const size_t at = locate(subscripts);
        if (errors_.error_pending()) return;
        const T v = static_cast<T>(value());
        if (data_) data_[at] = v;
    }

    uint32_t count(size_t dim) const { return counts_[dim]; }

protected:
    size_t locate(const Subscripts& subscripts) const {
        size_t at = 0;
        for (size_t d = Dims; d-- > 0;) {
            const uint32_t offset = errors_.check_array_index(static_cast<uint32_t>(subscripts[d]), counts_[d]);
            at = at * counts_[d] + offset;
        }
        return at;
    }
    T* element(size_t at) { return data_ ? &data_[at] : nullptr; }

private:
    void release() {
        std::free(data_);
        data_ = nullptr;
        counts_.fill(0);
    }

    ErrorModel& errors_;
    std::array<uint32_t, Dims> counts_{};
    T* data_ = nullptr;
};

// A table of texts: the cells hold numbers of texts in a pool whose entry 0 is the empty
// text, so that sizing touches no more memory than a number table.
template <size_t Dims>
class TextTable {
public:
    using Subscripts = std::array<int32_t, Dims>;

    explicit TextTable(ErrorModel& errors) : errors_(errors), cells_(errors) {}

    void size(const Subscripts& upper) {
        cells_.size(upper);
        pool_.clear();
        pool_.shrink_to_fit();
        pool_.emplace_back();
    }

    Text read(const Subscripts& subscripts) const {
        const uint32_t id = cells_.read(subscripts);
        return id < pool_.size() ? pool_[id] : Text{};
    }

    template <class ValueFn>
    void store(const Subscripts& subscripts, ValueFn&& value) {
        const size_t at = cells_.locate(subscripts);
        if (errors_.error_pending()) return;
        Text v = value();
        uint32_t* cell = cells_.element(at);
        if (!cell) return;
        try {
            if (*cell == 0) {
                pool_.push_back(std::move(v));
                *cell = static_cast<uint32_t>(pool_.size() - 1);
            } else {
                pool_[*cell] = std::move(v);
            }
        } catch (const std::bad_alloc&) {
            errors_.out_of_storage(StorageKind::text);
        }
    }

    uint32_t count(size_t dim) const { return cells_.count(dim); }

private:
    struct Cells : Table<uint32_t, Dims> {
        using Table<uint32_t, Dims>::Table;
        using Table<uint32_t, Dims>::locate;
        using Table<uint32_t, Dims>::element;
    };
    ErrorModel& errors_;
    Cells cells_;
    std::vector<Text> pool_{1};
};

}  // namespace tav
