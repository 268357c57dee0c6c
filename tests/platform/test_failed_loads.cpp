// What a load remembers of a file: not its bytes, which are released before the load returns,
// but a fingerprint that knows them again, for several failed files at once; and a decoder's own
// want of memory, which is tried again once there is more memory and not before, the memory
// being asked for without allocating any.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory.h"
#include "platform/sanitizer.h"
#include "platform/stb_decoder.h"
#include "tests/support/headless.h"
#include "tests/support/image_fixtures.h"

namespace tav::test {
namespace {

// While set, every operator new that may throw fails on this thread, as in a process whose memory
// has run out; the forms that may not throw still allocate (see the end of the file).
thread_local bool new_throws = false;

struct NewThrows {
    NewThrows() { new_throws = true; }
    ~NewThrows() { new_throws = false; }
};

class FailedLoadsTest : public ::testing::Test {
protected:
    void SetUp() override { h.rt.display.set_screen(h.rt.images.new_image(64, 64)); }
    void TearDown() override { set_usable_memory_for_tests(std::nullopt); }

    int32_t load(const std::string& name) { return h.rt.image_files.load_image_file(name); }

    TempFolder dir;
    Headless h;
};
using FailedLoadsDeathTest = FailedLoadsTest;

uint64_t resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

TEST_F(FailedLoadsDeathTest, ALoadKeepsNoCopyOfItsFileBehind) {
#ifdef TAV_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
    // Files larger than glibc ever takes from its heap, so that released bytes leave the process.
    const int w = 4000, h3 = 3000;
    const struct {
        const char* what;
        std::string bytes;
        bool replacing;
        uint64_t picture;  // the bytes of the picture that stays
    } cases[] = {
        {"48 MB of junk that no decoder reads", std::string(48u << 20, 'j'), false, 0},
        {"a 36 MB BMP that loads, replacing no image",
         bmp_bytes(w, h3, std::vector<uint32_t>(size_t{w} * h3, 0xFF336699u), 24), true, uint64_t{4} * w * h3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("tile.png", c.bytes);
        EXPECT_EXIT(
            {
                const uint64_t before = resident_bytes();
                const int32_t handle = c.replacing ? h.rt.image_files.load_image_file_replacing("tile.png", -1)
                                                   : load("tile.png");
                const uint64_t rise = resident_bytes() - before;
                std::fprintf(stderr, "handle %d, resident rise %llu MB\n", handle,
                             static_cast<unsigned long long>(rise >> 20));
                std::_Exit((handle <= -2) == c.replacing && rise <= c.picture + (8u << 20) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(FailedLoadsTest, AFailedFileIsKnownAgainByItsBytesWhateverItsName) {
    set_usable_memory_for_tests(uint64_t{1} << 30);
    // A 64 x 64 GIF whose codes end after one byte of two: stb_image starts on it, so its memory
    // is counted, and fails.
    const std::string damaged = "GIF89a" + std::string("\x40\0\x40\0\x80\0\0", 7) + std::string("\xFF\0\0\0\0\xFF", 6) +
                                std::string("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44", 13);
    std::string other = damaged;
    other.back() = '\x45';  // the same length
    write_bytes("damaged.gif", damaged);
    write_bytes("good.gif", gif_bytes());
    ASSERT_EQ(load("damaged.gif"), -1);
    const struct {
        const char* what;
        std::string bytes;
        bool decoded;
    } cases[] = {
        {"the same bytes under another name", damaged, false},
        {"bytes of the same length, the last one other", other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(load("good.gif"), -2);  // a decode whose peak differs from the damaged ones'
        const uint64_t good_peak = stb_last_peak();
        write_bytes("copy.gif", c.bytes);
        EXPECT_EQ(load("copy.gif"), -1);
        EXPECT_EQ(stb_last_peak() != good_peak, c.decoded);
    }
}

// Sets the address-space limit (the soft one only, so that it can be lifted again) to what the
// process has now and `extra` bytes more.
void limit_address_space_to_current_plus(rlim_t extra) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
    setrlimit(RLIMIT_AS, &limit);
}

void lift_address_space_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

TEST_F(FailedLoadsDeathTest, ADecoderThatRanOutOfMemoryIsTriedAgainOnlyWhenThereIsMore) {
#ifdef TAV_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory";
#endif
    // Small files of 4000 x 4000 pictures: 64 MB of pixels each, which the estimate allows (the
    // memory there is, as the test gives it, is 1 GB) and the address space then does not.
    const std::vector<uint32_t> flat(4000 * 4000, 0xFF336699u);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"TGA (stb_image)", tga_bytes(4000, 4000, flat)},
        {"PNG (lodepng)", png_bytes(4000, 4000, flat)},
        {"JPEG (TurboJPEG)", jpeg_bytes(4000, 4000, flat)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("big.img", c.bytes);
        EXPECT_EXIT(
            {
                set_usable_memory_for_tests(uint64_t{1} << 30);
                limit_address_space_to_current_plus(24u << 20);
                const int32_t short_of_memory = load("big.img");
                // With memory still short, the same bytes ask how much there is now, from the
                // system itself; the query may not allocate, as allocations fail here.
                set_usable_memory_for_tests(std::nullopt);
                int32_t asked = 0;
                try {
                    const NewThrows failing;
                    asked = load("big.img");
                } catch (const std::bad_alloc&) {
                    std::fprintf(stderr, "the load threw std::bad_alloc\n");
                }
                // The memory is back but the process is not told: were it decoded, it would load.
                set_usable_memory_for_tests(uint64_t{1} << 30);
                lift_address_space_limit();
                const int32_t still_short = load("big.img");
                set_usable_memory_for_tests(uint64_t{4} << 30);
                const int32_t memory_back = load("big.img");
                std::fprintf(stderr, "handles %d, %d, %d, %d\n", short_of_memory, asked, still_short, memory_back);
                std::_Exit(short_of_memory == -1 && asked == -1 && still_short == -1 && memory_back <= -2 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(UsableMemory, IsReadWithoutAllocating) {
    set_usable_memory_for_tests(std::nullopt);
    uint64_t usable = 0;
    try {
        const NewThrows failing;
        usable = usable_memory();
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "the memory query allocated";
    }
    EXPECT_GT(usable, 0u);
}

TEST_F(FailedLoadsTest, FailedFilesMetInTurnAreEachDecodedOnce) {
    set_usable_memory_for_tests(uint64_t{1} << 30);
    write_bytes("good.gif", gif_screen(16));
    // Whether a load of the file started a decoder: the good picture's load leaves its own peak.
    const auto decoded = [&](const std::string& name) {
        EXPECT_LE(load("good.gif"), -2);
        const uint64_t good_peak = stb_last_peak();
        EXPECT_EQ(load(name), -1);
        return stb_last_peak() != good_peak;
    };
    // Damaged GIFs, each of its own screen: stb_image starts on each and runs out of codes.
    uint32_t side = 64;
    const auto damaged_files = [&](size_t count) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i) {
            names.push_back("damaged" + std::to_string(side) + ".gif");
            write_bytes(names.back(), gif_screen(side++).substr(0, 32));
        }
        return names;
    };
    for (const size_t count : {size_t{2}, size_t{3}, ImageFiles::failures_kept}) {
        SCOPED_TRACE(std::to_string(count) + " files");
        const std::vector<std::string> names = damaged_files(count);
        for (const std::string& name : names) EXPECT_TRUE(decoded(name)) << name;
        // Forwards, backwards, and every other one, twice over.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& name : names) EXPECT_FALSE(decoded(name)) << name;
            for (auto name = names.rbegin(); name != names.rend(); ++name) EXPECT_FALSE(decoded(*name)) << *name;
            for (size_t i = round; i < names.size(); i += 2) EXPECT_FALSE(decoded(names[i])) << names[i];
        }
    }
    // One more than are kept: the one met least recently is forgotten, and decoded again.
    const std::vector<std::string> kept = damaged_files(ImageFiles::failures_kept);
    for (const std::string& name : kept) EXPECT_TRUE(decoded(name));
    EXPECT_FALSE(decoded(kept.front()));
    EXPECT_TRUE(decoded(damaged_files(1).front()));
    EXPECT_FALSE(decoded(kept.front()));
    EXPECT_TRUE(decoded(kept[1]));

    // Files refused for memory keep what each needs, among the damaged ones met in turn: each is
    // decoded again once its own need is there.
    write_bytes("wide4000.gif", gif_screen(4000));  // 144 MB at its peak
    write_bytes("wide3000.gif", gif_screen(3000));  // 81 MB
    set_usable_memory_for_tests(uint64_t{64} << 20);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(load("wide4000.gif"), -1);
        EXPECT_EQ(load("wide3000.gif"), -1);
        EXPECT_EQ(decoded(kept.back()), false);
    }
    set_usable_memory_for_tests(uint64_t{100} << 20);
    EXPECT_EQ(load("wide4000.gif"), -1);
    EXPECT_LE(load("wide3000.gif"), -2);
    EXPECT_FALSE(decoded(kept.back()));
    set_usable_memory_for_tests(uint64_t{1} << 30);
    EXPECT_LE(load("wide4000.gif"), -2);
    EXPECT_FALSE(decoded(kept.back()));
}

}  // namespace
}  // namespace tav::test

// The test's operator new: a throwing form fails while NewThrows is in place; the others allocate
// as ever. Every form is given, so that no allocator of a sanitizer pairs with these. Memory from
// malloc is given back with free, which the compiler cannot see is this file's own pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* allocate(std::size_t size, bool may_throw) {
    if (may_throw && tav::test::new_throws) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p && may_throw) throw std::bad_alloc();
    return p;
}
}  // namespace
void* operator new(std::size_t size) { return allocate(size, true); }
void* operator new[](std::size_t size) { return allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
