// Draws the demo tile set's pictures: six tiles of even and odd sizes, some with transparent
// pixels, and the decoration image. Usage: make_demo FOLDER (writes FOLDER/tiles/*.png and
// FOLDER/writetile.png).
#include <lodepng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

bool write(const std::string& path, unsigned w, unsigned h, const std::function<Rgba(unsigned, unsigned)>& at) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const Rgba p = at(x, y);
            bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
        }
    if (lodepng::encode(path, bytes, w, h) != 0) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

unsigned char c(double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo FOLDER\n");
        return 2;
    }
    const std::string tiles = std::string(argv[1]) + "/tiles/";
    bool ok = true;
    // grass, 32 x 32: green with darker blades.
    ok &= write(tiles + "grass.png", 32, 32, [](unsigned x, unsigned y) {
        const bool blade = (x * 7 + y * 3) % 11 == 0;
        return Rgba{c(40 + y), c(blade ? 110 : 150 + (x % 4) * 8), 40, 255};
    });
    // water, 16 x 16: blue waves.
    ok &= write(tiles + "water.png", 16, 16, [](unsigned x, unsigned y) {
        const double wave = std::sin((x + 2.0 * y) * 0.8);
        return Rgba{30, c(90 + 30 * wave), c(200 + 40 * wave), 255};
    });
    // rock, 15 x 15: a grey boulder on transparency.
    ok &= write(tiles + "rock.png", 15, 15, [](unsigned x, unsigned y) {
        const double dx = x - 7.0, dy = y - 8.0;
        const bool inside = dx * dx + dy * dy * 1.4 <= 49;
        return Rgba{c(120 + 8 * dx - 6 * dy), c(120 + 8 * dx - 6 * dy), c(130 + 8 * dx - 6 * dy),
                    static_cast<unsigned char>(inside ? 255 : 0)};
    });
    // tree, 24 x 41: a crown above a trunk, odd height.
    ok &= write(tiles + "tree.png", 24, 41, [](unsigned x, unsigned y) {
        const double dx = x - 11.5, dy = y - 13.0;
        if (dx * dx + dy * dy <= 121) return Rgba{30, c(120 + 4 * dx), 40, 255};
        if (y >= 24 && x >= 10 && x <= 13) return Rgba{110, 70, 30, 255};
        return Rgba{0, 0, 0, 0};
    });
    // wall, 33 x 20: bricks, odd width.
    ok &= write(tiles + "wall.png", 33, 20, [](unsigned x, unsigned y) {
        const unsigned row = y / 5;
        const bool mortar = y % 5 == 4 || (x + (row % 2) * 4) % 8 == 7;
        return mortar ? Rgba{200, 200, 190, 255} : Rgba{c(150 + (x * 13 + row * 7) % 30), 60, 45, 255};
    });
    // coin, 9 x 9: a gold disc with soft edges.
    ok &= write(tiles + "coin.png", 9, 9, [](unsigned x, unsigned y) {
        const double d = std::hypot(x - 4.0, y - 4.0);
        return Rgba{240, c(200 - 10 * d), 40, c(255 * (4.8 - d))};
    });
    // The decoration image: a ribbon fading out at both ends.
    ok &= write(std::string(argv[1]) + "/writetile.png", 160, 40, [](unsigned x, unsigned y) {
        const double edge = std::min(x, 159 - x) / 20.0;
        const bool stripe = (x / 8 + y / 8) % 2 == 0;
        return Rgba{c(stripe ? 250 : 90), c(stripe ? 200 : 60), c(stripe ? 80 : 160), c(255 * std::min(1.0, edge))};
    });
    return ok ? 0 : 1;
}
