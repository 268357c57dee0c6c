#pragma once
// The editor's statement model: each statement ends with the end-of-statement check of its
// line; tests and loops count as true when their evaluation left an error pending; table
// reads and stores test their subscripts first.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/memory.h"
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
    // bits, so a last of 32767 ends too) and the body does not run when last < first. A body
    // that answers false leaves the loop there, the counter keeping its value (an exit from it).
    template <class Body>
    void for_range(unsigned line, int16_t& counter, int32_t first, int32_t last, Body&& body) {
        int32_t value = first;
        counter = wrap16(value);
        while (test(line, value <= last)) {
            if constexpr (std::is_same_v<std::invoke_result_t<Body&>, bool>) {
                if (!body()) return;
            } else {
                body();
            }
            counter = wrap16(++value);
        }
    }

private:
    ErrorModel& errors_;
};

// Whether any error has been raised since it was made, also one that the answer Yes has
// cleared since: a routine's file work asks it whether it met a failure.
class ErrorsSince {
public:
    explicit ErrorsSince(const ErrorModel& errors) : errors_(errors), before_(errors.errors_raised()) {}
    bool any() const { return errors_.errors_raised() != before_; }

private:
    const ErrorModel& errors_;
    uint64_t before_;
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
        // Storage the process cannot really have is refused now: the system would promise it
        // and end the process once the clearing touched it. Small tables are not weighed: the
        // figure takes longer to read than they take to clear.
        constexpr uint64_t weighed_from = uint64_t{1} << 20;
        if (total > SIZE_MAX / sizeof(T) ||
            (total * sizeof(T) > weighed_from && total * sizeof(T) > usable_memory())) {
            counts_.fill(0);
            errors_.out_of_storage(StorageKind::tables);
        }
        data_ = static_cast<T*>(std::calloc(static_cast<size_t>(total), sizeof(T)));
        if (!data_) {
            counts_.fill(0);
            errors_.out_of_storage(StorageKind::tables);
        }
    }

    // The bytes a sizing with these bounds takes (0 for bounds that are refused).
    static uint64_t bytes_for(const Subscripts& upper) {
        uint64_t total = sizeof(T);
        for (size_t d = 0; d < Dims; ++d) {
            if (upper[d] < -1) return 0;
            total *= static_cast<uint64_t>(static_cast<int64_t>(upper[d]) + 1);
        }
        return total;
    }
    // The bytes the table holds now.
    uint64_t bytes() const {
        uint64_t total = data_ ? sizeof(T) : 0;
        for (uint32_t c : counts_) total *= c;
        return total;
    }

    // A read: a subscript out of range raises 9 and that dimension's index 0 is used.
    T read(const Subscripts& subscripts) const {
        const size_t at = locate(subscripts);
        return data_ ? data_[at] : T{};
    }

    // A store: the subscripts are tested first; with an error then pending the value is not
    // computed and nothing is stored; otherwise the value is computed and stored, even when
    // computing it raised an error. A 16-bit element takes its value by the storing rule: an
    // integer keeps its low 16 bits, any other number is rounded as a computed value is.
    template <class ValueFn>
    void store(const Subscripts& subscripts, ValueFn&& value) {
        const size_t at = locate(subscripts);
        if (errors_.error_pending()) return;
        const T v = stored_value(value());
        if (data_) data_[at] = v;
    }

    uint32_t count(size_t dim) const { return counts_[dim]; }
    // The upper bounds the table was sized with (-1 for a range without any index).
    Subscripts upper() const {
        Subscripts bounds{};
        for (size_t d = 0; d < Dims; ++d) bounds[d] = static_cast<int32_t>(counts_[d]) - 1;
        return bounds;
    }
    // Exchanges the elements and ranges of two tables.
    void swap(Table& other) {
        std::swap(counts_, other.counts_);
        std::swap(data_, other.data_);
    }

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
    template <class V>
    static T stored_value(V value) {
        if constexpr (std::is_same_v<T, int16_t> && std::is_floating_point_v<V>) {
            return store16(static_cast<ext>(value));
        } else if constexpr (std::is_same_v<T, int16_t>) {
            static_assert(std::is_integral_v<V>, "a 16-bit element takes a number");
            return wrap16(static_cast<int32_t>(value));  // the low 16 bits, whatever the width
        } else {
            return static_cast<T>(value);
        }
    }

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
// text, so that sizing touches no more memory than a number table. Equal texts share one entry
// (a grid of a million "0"s holds one), counted so that an entry no cell holds is reused.
template <size_t Dims>
class TextTable {
public:
    using Subscripts = std::array<int32_t, Dims>;

    explicit TextTable(ErrorModel& errors) : errors_(errors), cells_(errors) { clear_pool(); }

    void size(const Subscripts& upper) {
        clear_pool();  // first, so that the sizing sees the storage it gives back
        cells_.size(upper);
    }

    Text read(const Subscripts& subscripts) const {
        const uint32_t id = cells_.read(subscripts);
        return id < pool_.size() ? pool_[id].text : Text{};
    }

    template <class ValueFn>
    void store(const Subscripts& subscripts, ValueFn&& value) {
        const size_t at = cells_.locate(subscripts);
        if (errors_.error_pending()) return;
        Text v = value();
        uint32_t* cell = cells_.element(at);
        if (!cell) return;
        try {
            const uint32_t id = acquire(std::move(v));
            release(*cell);
            *cell = id;
        } catch (const std::bad_alloc&) {
            errors_.out_of_storage(StorageKind::text);
        }
    }

    uint32_t count(size_t dim) const { return cells_.count(dim); }
    static uint64_t bytes_for(const Subscripts& upper) { return Table<uint32_t, Dims>::bytes_for(upper); }
    uint64_t bytes() const { return cells_.bytes(); }
    // The number of different texts held, the empty one included.
    size_t distinct_texts() const { return pool_.size() - unused_count_; }

private:
    struct Entry {
        Text text;
        uint32_t holders = 0;
        uint32_t next_unused = 0;  // entries no cell holds form a list; 0 ends it
    };

    // The entry of a text, made when no cell holds that text yet.
    uint32_t acquire(Text&& text) {
        if (text.empty()) return 0;
        if (const auto found = index_.find(text); found != index_.end()) {
            ++pool_[found->second].holders;
            return found->second;
        }
        const bool reuse = first_unused_ != 0;
        const uint32_t id = reuse ? first_unused_ : static_cast<uint32_t>(pool_.size());
        if (!reuse) pool_.emplace_back();  // a deque: the other entries stay where they are
        Entry& entry = pool_[id];
        entry.text = std::move(text);
        try {
            index_.emplace(std::string_view(entry.text), id);
        } catch (...) {
            Text().swap(entry.text);
            if (!reuse) pool_.pop_back();
            throw;
        }
        if (reuse) {
            first_unused_ = entry.next_unused;
            --unused_count_;
        }
        entry.holders = 1;
        return id;
    }

    // Lets go of a cell's entry; never fails.
    void release(uint32_t id) noexcept {
        if (id == 0 || id >= pool_.size()) return;
        Entry& entry = pool_[id];
        if (--entry.holders != 0) return;
        index_.erase(std::string_view(entry.text));
        Text().swap(entry.text);
        entry.next_unused = first_unused_;
        first_unused_ = id;
        ++unused_count_;
    }

    void clear_pool() {
        index_ = {};
        pool_ = {};
        pool_.emplace_back();
        first_unused_ = 0;
        unused_count_ = 0;
    }

    struct Cells : Table<uint32_t, Dims> {
        using Table<uint32_t, Dims>::Table;
        using Table<uint32_t, Dims>::locate;
        using Table<uint32_t, Dims>::element;
    };
    ErrorModel& errors_;
    Cells cells_;
    std::deque<Entry> pool_;
    std::unordered_map<std::string_view, uint32_t> index_;
    uint32_t first_unused_ = 0;
    size_t unused_count_ = 0;
};

}  // namespace tav
