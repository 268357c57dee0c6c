// Writes the image fuzz target's seed corpus: one small real file of each format the decoders
// read, so that the fuzzer starts inside every decoder instead of at its signature test.
// Usage: fuzz_load_image_seeds FOLDER
#include <lodepng.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int W = 8;
constexpr int H = 6;

// R G B A bytes of a small picture with every kind of alpha and some colour change.
std::vector<unsigned char> rgba_picture() {
    std::vector<unsigned char> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            out.push_back(static_cast<unsigned char>(x * 32));
            out.push_back(static_cast<unsigned char>(y * 40));
            out.push_back(static_cast<unsigned char>((x + y) * 16));
            out.push_back(static_cast<unsigned char>((x * y * 13) & 0xFF));
        }
    return out;
}

std::vector<unsigned char> channels(const std::vector<unsigned char>& rgba, int n) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < n; ++c) out.push_back(rgba[i + static_cast<size_t>(c)]);
    return out;
}

std::filesystem::path folder;

void save(const std::string& name, const void* data, size_t size) {
    std::ofstream(folder / name, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void save(const std::string& name, const std::string& bytes) { save(name, bytes.data(), bytes.size()); }

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

void png(const std::string& name, const std::vector<unsigned char>& rgba, LodePNGColorType type, unsigned depth,
         bool interlaced) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    state.info_png.interlace_method = interlaced ? 1 : 0;
    state.encoder.auto_convert = 0;
    unsigned char* out = nullptr;
    size_t size = 0;
    if (lodepng_encode(&out, &size, rgba.data(), W, H, &state) == 0) save(name, out, size);
    std::free(out);
    lodepng_state_cleanup(&state);
}

void jpeg(const std::string& name, const std::vector<unsigned char>& rgba, bool grey, int flags) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgba.data(), W, W * 4, H, TJPF_RGBX, &out, &size, grey ? TJSAMP_GRAY : TJSAMP_420, 75,
                    flags) == 0)
        save(name, out, size);
    tjFree(out);
    tjDestroy(tj);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto rgba = rgba_picture();

    png("rgba.png", rgba, LCT_RGBA, 8, false);
    png("rgb16.png", rgba, LCT_RGB, 16, false);
    png("grey4-interlaced.png", rgba, LCT_GREY, 4, true);
    png("grey-alpha.png", rgba, LCT_GREY_ALPHA, 8, false);

    jpeg("baseline.jpg", rgba, false, 0);
    jpeg("progressive.jpg", rgba, false, TJFLAG_PROGRESSIVE);
    jpeg("grey.jpg", rgba, true, 0);

    std::string bytes;
    stbi_write_bmp_to_func(append, &bytes, W, H, 3, channels(rgba, 3).data());
    save("rgb.bmp", bytes);
    bytes.clear();
    stbi_write_bmp_to_func(append, &bytes, W, H, 4, rgba.data());
    save("rgba.bmp", bytes);
    bytes.clear();
    stbi_write_tga_to_func(append, &bytes, W, H, 4, rgba.data());
    save("rle.tga", bytes);
    bytes.clear();
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(append, &bytes, W, H, 3, channels(rgba, 3).data());
    save("plain.tga", bytes);
    bytes.clear();
    std::vector<float> light;
    for (unsigned char c : channels(rgba, 3)) light.push_back(static_cast<float>(c) / 64.0f);
    stbi_write_hdr_to_func(append, &bytes, W, H, 3, light.data());
    save("picture.hdr", bytes);

    // Binary PNM, grey and colour, written by hand.
    const auto grey = channels(rgba, 1);
    save("grey.pgm", "P5\n# seed\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n" +
                         std::string(grey.begin(), grey.end()));
    const auto rgb = channels(rgba, 3);
    save("colour.ppm", "P6 " + std::to_string(W) + " " + std::to_string(H) + " 255\n" + std::string(rgb.begin(), rgb.end()));

    // A raw three-channel PSD, written by hand: header, three empty sections, planes.
    std::string psd = std::string("8BPS\0\1", 6) + std::string(6, '\0') + std::string("\0\3", 2);
    for (int v : {H, W}) psd += std::string{'\0', '\0', '\0', static_cast<char>(v)};
    psd += std::string("\0\x08\0\3", 4) + std::string(12, '\0') + std::string(2, '\0');
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < rgba.size(); i += 4) psd += static_cast<char>(rgba[i + static_cast<size_t>(c)]);
    save("raw.psd", psd);

    // A 2 x 2 GIF of two palette colours, written by hand.
    static constexpr unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B,
    };
    save("two-colours.gif", gif, sizeof gif);
    return 0;
}
