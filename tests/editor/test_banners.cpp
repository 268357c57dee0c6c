// The Loaded, Saved and Config banners: their lifetimes, what a new banner does to a running
// one, and their squares checked pixel for pixel against a model worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

// In the order of their blocks.
enum class Kind { loaded, saved, config };

std::string name_of(Kind kind) { return kind == Kind::loaded ? "Loaded" : kind == Kind::saved ? "Saved" : "Config"; }

// The model draws the editor's own label tables: test_labels checks them against the pictures.
const Table<int16_t, 2>& bitmap_of(const Editor& e, Kind kind) {
    return kind == Kind::loaded ? e.bitmap_loaded : kind == Kind::saved ? e.bitmap_saved : e.bitmap_config;
}

long long nearest_even(long double v) { return std::llrint(v); }  // default rounding: halves to even
int clamp255(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 255)); }

// One banner's shared state as it must evolve, pass by pass, from its start.
struct BannerModel {
    Kind kind;
    double fade = 255, size = 0, y = 0;
    int dx = 0;

    void pass() {
        const int divisor = kind == Kind::loaded ? 40 : kind == Kind::saved ? 50 : 20;
        const double angle = static_cast<double>(static_cast<long double>(fade) / divisor);
        const long double across = kind == Kind::saved ? tav::cos(angle) : tav::sin(angle);
        const long double down = kind == Kind::saved ? tav::sin(angle) : tav::cos(angle);
        const int width = kind == Kind::config ? 100 : 300;
        const int height = kind == Kind::config ? 100 : 200;
        dx = static_cast<int>(std::nearbyint(static_cast<float>(across * width)));
        y = static_cast<double>(down * height + 450 - size);
        size = static_cast<double>(static_cast<long double>(size) + (kind == Kind::config ? 0.008 : 0.005));
        fade = static_cast<double>(static_cast<long double>(fade) - (kind == Kind::config ? 0.15 : 0.25));
    }
    int alpha() const { return clamp255(nearest_even(fade)); }

    // Red, green, blue and alpha of a square in bitmap row j; the Config label's blue is 255 as
    // long as it runs.
    uint32_t colour(int j) const {
        int r = 0, g = 0, b = 0;
        switch (kind) {
            case Kind::loaded: r = g = 255 - 2 * j, b = clamp255(nearest_even(255 - static_cast<long double>(fade))); break;
            case Kind::saved: r = clamp255(nearest_even(256 - static_cast<long double>(fade))), g = 255 - j, b = 255 - 2 * j; break;
            case Kind::config: r = 255 - 2 * j, g = 255 - 3 * j, b = 255; break;
        }
        return static_cast<uint32_t>(alpha()) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
               static_cast<uint32_t>(b);
    }
};

// The blending rule, written out for the model.
uint32_t blend(uint32_t under, uint32_t colour) {
    const uint32_t a = colour >> 24;
    if (a == 255) return colour;
    if (a == 0) return under;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = colour >> shift & 255, d = under >> shift & 255;
        const uint32_t c = (a == 127 || a == 128) ? ((s & 254) + (d & 254)) / 2 : (a * s + (255 - a) * d + 127) / 255;
        out |= c << shift;
    }
    const uint32_t b = under >> 24;
    return out | ((255 * a + 255 * b - a * b + 127) / 255) << 24;
}

// Draws one banner's squares into a copy of the screen, as the editor must.
void draw_model(std::vector<uint32_t>& screen, const BannerModel& m, const Table<int16_t, 2>& bitmap) {
    for (int i = 1; i <= 48; ++i)
        for (int j = 1; j <= 16; ++j) {
            if (bitmap.read({i, j}) != 1) continue;
            const long double s = m.size;
            const long double left = 1280.0L / 3 - m.dx + s * i;
            const float corners[4] = {static_cast<float>(left), static_cast<float>(s * j + m.y),
                                      static_cast<float>(left + s), static_cast<float>(s + s * j + m.y)};
            long long x0 = std::llrint(corners[0]), y0 = std::llrint(corners[1]);
            long long x1 = std::llrint(corners[2]), y1 = std::llrint(corners[3]);
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            x0 = std::max(x0, 0LL), y0 = std::max(y0, 0LL), x1 = std::min(x1, 1279LL), y1 = std::min(y1, 899LL);
            for (long long y = y0; y <= y1; ++y)
                for (long long x = x0; x <= x1; ++x) {
                    uint32_t& p = screen[static_cast<size_t>(y * 1280 + x)];
                    p = blend(p, m.colour(j));
                }
        }
}

// Two editors on the same one-tile set, passes in step: the banners run in `with` only, so
// `without` shows what lies under them.
struct Twins {
    Twins() {
        set.conf("TILEDATA_START\n0,0,0,0\n1,1\nt\n");
        set.tile("t", 16, 16, 0xFFFF0000);
        set.decoration(4, 4, 0x00000000);
        EXPECT_TRUE(with.start());
        EXPECT_TRUE(without.start());
    }
    bool pass() { return with.passes(1) && without.passes(1); }
    std::vector<uint32_t> under() {
        const Image& s = without.screen();
        return {s.pixel_data(), s.pixel_data() + s.pixel_count()};
    }
    bool same() {
        const Image& a = with.screen();
        return std::memcmp(a.pixel_data(), without.screen().pixel_data(), a.pixel_count() * sizeof(uint32_t)) == 0;
    }
    // The pixels of `with` that differ from `expected`, as a count.
    size_t mismatches(const std::vector<uint32_t>& expected) {
        const Image& a = with.screen();
        size_t n = 0;
        for (size_t k = 0; k < a.pixel_count(); ++k) n += a.pixel_data()[k] != expected[k];
        return n;
    }
    // The banner's pass checked pixel for pixel: the screen without banners with the model's
    // squares drawn over it, one banner after another.
    void expect_drawn(std::initializer_list<const BannerModel*> models) {
        std::vector<uint32_t> expected = under();
        for (const BannerModel* m : models) draw_model(expected, *m, bitmap_of(with.editor, m->kind));
        EXPECT_EQ(mismatches(expected), 0u);
        EXPECT_NE(expected, under()) << "the banner draws something";
    }
    Editor& e() { return with.editor; }

    TempFolder folder;
    TileSetWriter set{folder};
    EditorHarness with;
    EditorHarness without;
};

// The shared state equals the model's after a pass.
void expect_state(const Editor& e, const BannerModel& m) {
    EXPECT_EQ(e.banner_fade, m.fade);
    EXPECT_EQ(e.pixel_size, m.size);
    EXPECT_EQ(e.banner_dx, m.dx);
    EXPECT_EQ(e.banner_y, m.y);
}

double& timer_of(Editor& e, Kind kind) {
    return kind == Kind::loaded ? e.loaded_timer : kind == Kind::saved ? e.saved_timer : e.config_timer;
}

// A banner started as its key starts it, between passes; then every pass is checked against
// the model while the label is visible, and the block must go on running, drawing nothing,
// until its timer has run out.
struct Lifetime {
    Kind kind;
    int visible, running;
    double last_size;  // the squares' size in the last visible pass, drawn at last_alpha
    int last_alpha;
};

class BannerLifetime : public ::testing::TestWithParam<Lifetime> {};

TEST_P(BannerLifetime, VisibleThenRunningThenStopped) {
    const Lifetime c = GetParam();
    Twins t;
    ASSERT_TRUE(t.pass());
    timer_of(t.e(), c.kind) = 1;
    BannerModel m{c.kind};
    for (int k = 1; k <= c.visible; ++k) {
        ASSERT_TRUE(t.pass());
        m.pass();
        ASSERT_GE(m.alpha(), 1) << "pass " << k;
        // Every 97th pass pixel for pixel; the others only show that something is drawn.
        if (k == 1 || k == c.visible || k % 97 == 0) {
            SCOPED_TRACE("pass " + std::to_string(k));
            t.expect_drawn({&m});
            expect_state(t.e(), m);
        } else {
            ASSERT_FALSE(t.same()) << "pass " << k;
        }
    }
    EXPECT_NEAR(t.e().pixel_size, c.last_size, 1e-9);
    EXPECT_EQ(m.alpha(), c.last_alpha);
    // The alpha has come down to 0: the block runs on and leaves the screen as it was. The
    // twin keeps in step for a while; after that only the state is followed, to save time.
    const int compared = std::min(c.running, c.visible + 20);
    for (int k = c.visible + 1; k <= c.running; ++k) {
        ASSERT_GT(timer_of(t.e(), c.kind), 0) << "pass " << k;
        ASSERT_TRUE(k <= compared ? t.pass() : t.with.passes(1));
        m.pass();
        ASSERT_EQ(m.alpha(), 0);
        if (k <= compared) {
            ASSERT_TRUE(t.same()) << "pass " << k;
        }
    }
    EXPECT_LE(timer_of(t.e(), c.kind), 0);
    expect_state(t.e(), m);
    // Stopped: the shared state no longer moves.
    ASSERT_TRUE(t.with.passes(1));
    expect_state(t.e(), m);
}

INSTANTIATE_TEST_SUITE_P(Banners, BannerLifetime,
                         ::testing::Values(Lifetime{Kind::saved, 1000, 1000, 5.0, 5},
                                           Lifetime{Kind::loaded, 1017, 1429, 5.085, 1},
                                           Lifetime{Kind::config, 1696, 10001, 13.568, 1}),
                         [](const auto& p) { return name_of(p.param.kind); });

// The Saved label's red is 256 - banner_fade: 1 in its first pass, where the alpha is 255
// and the squares replace what is under them.
TEST(Banners, SavedFirstPassIsOpaqueWithRedOne) {
    Twins t;
    t.e().saved_timer = 1;
    ASSERT_TRUE(t.pass());
    EXPECT_EQ(t.e().banner_fade, 254.75);
    const Image& with = t.with.screen();
    const Image& without = t.without.screen();
    int changed = 0;
    for (size_t k = 0; k < with.pixel_count(); ++k) {
        if (with.pixel_data()[k] == without.pixel_data()[k]) continue;
        ++changed;
        EXPECT_EQ(with.pixel_data()[k] >> 16, 0xFF01u) << k;
    }
    EXPECT_GT(changed, 0);
    EXPECT_LE(changed, 4);  // the label is still a dot
}

// banner_fade is rounded halves to even on its way to the alpha: 254.5 gives 254, 254.75
// gives 255 and 253.5 gives 254. Shown on squares 3 pixels wide, whose middle pixel only one square covers.
TEST(Banners, FadeReachesTheAlphaRoundedHalvesToEven) {
    Twins t;
    t.e().loaded_timer = 1;
    for (int k = 0; k < 600; ++k) ASSERT_TRUE(t.pass());
    ASSERT_NEAR(t.e().pixel_size, 3, 1e-9);
    const struct {
        double fade_before;
        int alpha;
    } cases[] = {{254.75, 254}, {255, 255}, {253.75, 254}};  // drawn at 254.5, 254.75, 253.5
    for (const auto& c : cases) {
        t.e().banner_fade = c.fade_before;
        ASSERT_TRUE(t.pass());
        // Cell (2, 3) is lit; its square's middle pixel, over the background under it.
        const long double s = t.e().pixel_size;
        const int x = static_cast<int>(std::llrint(static_cast<float>(1280.0L / 3 - t.e().banner_dx + s * 2 + s / 2)));
        const int y = static_cast<int>(std::llrint(static_cast<float>(s * 3 + s / 2 + t.e().banner_y)));
        const uint32_t under = t.without.pixel(x, y);
        const uint32_t got = t.with.pixel(x, y);
        const uint32_t d = under >> 16 & 255;
        const uint32_t red = c.alpha == 255 ? 249 : (c.alpha * 249 + (255 - c.alpha) * d + 127) / 255;
        EXPECT_EQ(got >> 16 & 255, red) << "fade " << t.e().banner_fade;
    }
}

// A new banner while another runs; one key per pass, so the timer is set between passes.
struct Switch {
    Kind running, started;
};

class NewBanner : public ::testing::TestWithParam<Switch> {};

TEST_P(NewBanner, TakesOverAsTheOrderOfTheBlocksSays) {
    const auto [running_kind, started_kind] = GetParam();
    Twins t;
    timer_of(t.e(), running_kind) = 1;
    BannerModel running{running_kind};
    for (int k = 0; k < 200; ++k) {
        ASSERT_TRUE(t.pass());
        running.pass();
    }
    timer_of(t.e(), started_kind) = 1;
    ASSERT_TRUE(t.pass());
    BannerModel started{started_kind};
    started.pass();
    if (started_kind == running_kind) {
        // Restarted from a dot.
        t.expect_drawn({&started});
    } else if (started_kind < running_kind) {
        // Its block comes first and stops the running one before that one's block.
        t.expect_drawn({&started});
        EXPECT_EQ(timer_of(t.e(), running_kind), 0);
    } else {
        // The running one is drawn once more, under the new one's first frame.
        running.pass();
        t.expect_drawn({&running, &started});
        EXPECT_EQ(timer_of(t.e(), running_kind), 0);
    }
    expect_state(t.e(), started);
    EXPECT_EQ(timer_of(t.e(), started_kind), 1 - (started_kind == Kind::loaded  ? 0.0007
                                                  : started_kind == Kind::saved ? 0.001
                                                                                : 0.0001));
    for (const Kind other : {Kind::loaded, Kind::saved, Kind::config})
        if (other != started_kind) {
            EXPECT_EQ(timer_of(t.e(), other), 0);
        }
    // From then on only the new banner.
    ASSERT_TRUE(t.pass());
    started.pass();
    t.expect_drawn({&started});
}

INSTANTIATE_TEST_SUITE_P(Banners, NewBanner,
                         ::testing::Values(Switch{Kind::saved, Kind::loaded}, Switch{Kind::config, Kind::loaded},
                                           Switch{Kind::config, Kind::saved}, Switch{Kind::loaded, Kind::saved},
                                           Switch{Kind::loaded, Kind::config}, Switch{Kind::saved, Kind::config},
                                           Switch{Kind::loaded, Kind::loaded}, Switch{Kind::saved, Kind::saved},
                                           Switch{Kind::config, Kind::config}),
                         [](const auto& p) {
                             return name_of(p.param.started) + "During" + name_of(p.param.running);
                         });

// A failed save stops a running Saved banner and a failed load a running Loaded one, so that
// the screen does not say Saved or Loaded after a failure. offsets.txt is a folder, which neither
// can open. The twin presses "W", no command, in the same pass, so that both handle a key alike.
TEST(Banners, AFailedSaveOrLoadStopsItsRunningBanner) {
    const struct {
        Kind kind;
        int32_t key;
    } cases[] = {{Kind::saved, 'w'}, {Kind::loaded, 'l'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.kind));
        Twins t;
        std::filesystem::create_directory(t.folder.path() / "offsets.txt");
        timer_of(t.e(), c.kind) = 1;
        for (int k = 0; k < 20; ++k) ASSERT_TRUE(t.pass());
        ASSERT_FALSE(t.same()) << "the banner runs";
        t.with.h.rt.input.handle_key_press(c.key);
        t.without.h.rt.input.handle_key_press('W');
        ASSERT_TRUE(t.pass());
        EXPECT_EQ(dialogs(t.with.h.box).size(), 1u) << describe(dialogs(t.with.h.box));
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(t.pass());
            EXPECT_TRUE(t.same()) << "pass " << k + 1 << " after the failure";
        }
    }
}

TEST(Banners, NoBannerBeforeAnyKeyAndNoDialogs) {
    Twins t;
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(t.pass());
        EXPECT_TRUE(t.same());
    }
    EXPECT_EQ(t.e().banner_fade, 0);
    EXPECT_EQ(t.e().pixel_size, 0);
    t.e().config_timer = 1;
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(t.pass());
    EXPECT_TRUE(t.with.h.box.shown.empty()) << describe(dialogs(t.with.h.box));
    // The loops leave their counters one past their ends.
    EXPECT_EQ(t.e().loop_i, 49);
    EXPECT_EQ(t.e().loop_j, 17);
}

}  // namespace
}  // namespace tav::test
