// The input queues between two threads, as the window's callbacks and the program thread use
// them: a producer against a consumer with millions of events, checked for order and content.
// Meant to run under ThreadSanitizer as well (TAVRIKEL_TSAN). A side gives up only when the
// other has made no progress for the whole patience (an event lost, a queue full for ever),
// however long the whole transfer takes on a busy machine or a single core.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/support/headless.h"
#include "tests/support/waiting.h"

namespace tav::test {
namespace {

constexpr uint32_t events = 3'000'000;

struct Transfer {
    uint32_t received = 0;  // events taken by the consumer
    uint32_t wrong = 0;     // of those, the ones unlike the event sent at their place
    uint32_t full = 0;      // times the producer found the queue full
};

// Sends events 0 to `events` - 1 from a producer thread through put(i) (false while the queue is
// full) to this thread, which takes them through take(i) for the i-th to come: nothing, or
// whether what came is event i.
template <class Put, class Take>
Transfer transfer(Put put, Take take) {
    Transfer t;
    std::atomic<bool> consumer_gone{false};
    std::thread producer([&] {
        ProgressWait room;
        for (uint32_t i = 0; i < events; ++i) {
            while (!put(i)) {
                ++t.full;
                if (consumer_gone.load() || !room.keep_waiting()) return;
            }
            room.progress();
        }
    });
    ProgressWait arrival;
    while (t.received < events) {
        const std::optional<bool> right = take(t.received);
        if (!right) {
            if (!arrival.keep_waiting()) break;
            continue;
        }
        arrival.progress();
        if (!*right) ++t.wrong;
        ++t.received;
    }
    consumer_gone = true;
    producer.join();
    return t;
}

TEST(InputThreads, KeyBufferKeepsOrderAndContent) {
    KeyBuffer buffer;
    const auto key_for = [](uint32_t i) { return KeyPair{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}; };
    const Transfer t = transfer([&](uint32_t i) { return buffer.push(key_for(i)); },
                                [&](uint32_t i) -> std::optional<bool> {
                                    const std::optional<KeyPair> pair = buffer.pop();
                                    if (!pair) return std::nullopt;
                                    return *pair == key_for(i);
                                });
    EXPECT_EQ(t.received, events) << "no key came for the whole patience";
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_FALSE(buffer.pop().has_value());
    std::printf("key buffer: %u keys, producer found it full %u times\n", t.received, t.full);
}

TEST(InputThreads, MouseQueueKeepsOrderAndContent) {
    MouseQueue queue;
    const auto event_for = [](uint32_t i) {
        return MouseEvent{static_cast<int16_t>(i & 0x7FFF), static_cast<int16_t>((i >> 15) & 0x7FFF),
                          static_cast<uint8_t>(i & 31)};
    };
    const Transfer t = transfer([&](uint32_t i) { return queue.push(event_for(i)); },
                                [&](uint32_t i) -> std::optional<bool> {
                                    if (!queue.next()) return std::nullopt;
                                    const MouseEvent& e = queue.current();
                                    const MouseEvent expected = event_for(i);
                                    return e.x == expected.x && e.y == expected.y && e.buttons == expected.buttons;
                                });
    EXPECT_EQ(t.received, events) << "no mouse event came for the whole patience";
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_FALSE(queue.next());
}

// The whole path: the main thread's handlers and callbacks against the editor's operations.
// Keys may be dropped when the buffer is full; what arrives must be whole keys and positions.
TEST(InputThreads, HandlersAgainstTheEditorsOperations) {
    Headless h;
    Input& in = h.rt.input;
    h.rt.display.set_screen(h.rt.images.new_image(1280, 900, 32));
    constexpr int presses = 200'000;
    std::atomic<bool> done{false};
    std::thread main_thread([&] {
        for (int i = 0; i < presses; ++i) {
            in.handle_key_press('a' + i % 26);
            in.handle_key_release('a' + i % 26);
            in.mouse_motion(i % 1280, i % 900);
            if (i % 1000 == 0) in.set_frame_placement(compute_viewport(1280, 900, 1280, 900, 0, false));
        }
        done = true;
    });
    std::thread housekeeping([&] {
        // The lock keys go through the same handlers from another thread.
        for (int i = 0; !done.load(); ++i) {
            if (i % 2) in.handle_key_press(key::caps_lock);
            else in.handle_key_release(key::caps_lock);
            std::this_thread::yield();
        }
    });
    int keys = 0, moves = 0;
    bool in_order = true;
    auto take = [&] {
        for (Text k; !(k = in.read_key_string()).empty(); ++keys) {
            const int index = k[0] - 'a';
            in_order = in_order && k.size() == 1 && index >= 0 && index < 26;
        }
        while (in.next_mouse_event()) {
            const float x = in.mouse_x(), y = in.mouse_y();
            in_order = in_order && x >= 0 && x < 1280 && y >= 0 && y < 900;
            ++moves;
        }
    };
    while (!done.load()) take();
    main_thread.join();
    housekeeping.join();
    take();
    EXPECT_TRUE(in_order);
    EXPECT_GT(keys, 0);
    EXPECT_GT(moves, 0);
}

// The frame placement is published whole: a reader never sees parts of two placements.
TEST(InputThreads, FramePlacementIsReadWhole) {
    SharedPlacement placement;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 1; i <= 1'000'000; ++i) {
            Viewport v;
            v.left = i;
            v.top = -i;
            v.picture_width = 2 * i;
            v.picture_height = 3 * i;
            v.scale_x = static_cast<float>(i % 4096);
            v.scale_y = static_cast<float>(i % 4096) + 1;
            placement.publish(v);
        }
        done = true;
    });
    uint64_t reads = 0, torn = 0;
    while (!done.load()) {
        const Viewport v = placement.read();
        ++reads;
        if (v.left == 0) continue;  // before the first placement
        if (v.top != -v.left || v.picture_width != 2 * v.left || v.picture_height != 3 * v.left ||
            v.scale_x != static_cast<float>(v.left % 4096) || v.scale_y != v.scale_x + 1)
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
}

}  // namespace
}  // namespace tav::test
