// Draws the program's icon in 32-bit colour (RGBA): a dark tablet with its lighter drawing area,
// a pen in the progress bar's yellow, and a white arrow for the update. Run at build time.
// OUTPUT.png: one 64 x 64 image, embedded as a Qt resource and installed on Linux.
// OUTPUT.ico: a Windows icon holding the drawing at 16, 24, 32, 48 and 64 pixels, each a 32-bit
// bitmap with its mask, for the program's icon resource.
// Usage: MakeIcon OUTPUT.png|OUTPUT.ico

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;  // the drawing's own grid; other sizes are scaled from it
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Colour {
    double r, g, b;
};

// Rounded rectangle [x0, x1] x [y0, y1] with corner radius rad.
bool InRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double rad) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const double cx = x < x0 + rad ? x0 + rad : (x > x1 - rad ? x1 - rad : x);
    const double cy = y < y0 + rad ? y0 + rad : (y > y1 - rad ? y1 - rad : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

// Within half a width of the segment (ax, ay)-(bx, by).
bool NearSegment(double x, double y, double ax, double ay, double bx, double by, double width) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double px = ax + t * dx - x, py = ay + t * dy - y;
    return px * px + py * py <= width * width / 4;
}

bool InTriangle(double x, double y, double ax, double ay, double bx, double by, double cx,
                double cy) {
    const auto side = [&](double px, double py, double qx, double qy) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    const double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// The topmost shape at a point, or false for the transparent background.
bool Shade(double x, double y, Colour& colour) {
    const Colour body{46, 52, 64}, area{76, 86, 106}, pen{255, 255, 66}, tip{200, 160, 40},
        arrow{236, 239, 244};
    bool hit = false;
    const auto paint = [&](bool inside, const Colour& c) {
        if (inside) {
            colour = c;
            hit = true;
        }
    };
    paint(InRoundedRect(x, y, 3, 12, 61, 56, 7), body);
    paint(InRoundedRect(x, y, 9, 18, 55, 50, 3), area);
    paint(NearSegment(x, y, 17, 23, 17, 36, 5), arrow);
    paint(InTriangle(x, y, 10, 34, 24, 34, 17, 44), arrow);
    paint(NearSegment(x, y, 56, 4, 35, 33, 7), pen);
    paint(InTriangle(x, y, 31.5, 30.5, 38.5, 35.5, 30, 40), tip);
    return hit;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& png, const char* type,
           const std::vector<std::uint8_t>& data) {
    PutBig32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, Crc32(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) blocks.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(std::uint8_t(n & 0xFF));
        out.push_back(std::uint8_t(n >> 8));
        out.push_back(std::uint8_t(~n & 0xFF));
        out.push_back(std::uint8_t((~n >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

// The drawing at `size` x `size` pixels, rows top to bottom, RGBA with straight alpha.
std::vector<std::uint8_t> Render(int size) {
    std::vector<std::uint8_t> rgba;
    const double scale = double(kSize) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Colour c{};
                    if (!Shade((x + (sx + 0.5) / kSamples) * scale,
                               (y + (sy + 0.5) / kSamples) * scale, c)) {
                        continue;
                    }
                    r += c.r, g += c.g, b += c.b, covered += 1;
                }
            }
            const double alpha = covered / (kSamples * kSamples);
            const double n = covered > 0 ? covered : 1;
            for (double v : {r / n, g / n, b / n, alpha * 255})
                rgba.push_back(std::uint8_t(std::lround(v)));
        }
    }
    return rgba;
}

std::vector<std::uint8_t> Png() {
    const std::vector<std::uint8_t> rgba = Render(kSize);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < kSize; ++y) {
        raw.push_back(0);  // filter: none
        const auto row = rgba.begin() + long(y) * kSize * 4;
        raw.insert(raw.end(), row, row + kSize * 4);
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, kSize);
    PutBig32(header, kSize);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", {});
    return png;
}

void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// One image of an icon file: a bitmap header of twice the height (colour rows, then mask rows),
// the BGRA rows bottom up, and the 1-bit mask (set where fully transparent), rows padded to
// 32 bits, as systems without alpha blending draw it.
std::vector<std::uint8_t> IconImage(int size) {
    const std::vector<std::uint8_t> rgba = Render(size);
    std::vector<std::uint8_t> out;
    PutLittle(out, 40, 4);  // header size
    PutLittle(out, std::uint32_t(size), 4);
    PutLittle(out, std::uint32_t(size * 2), 4);
    PutLittle(out, 1, 2);   // planes
    PutLittle(out, 32, 2);  // bits per pixel
    PutLittle(out, 0, 4);   // no compression
    const std::uint32_t maskStride = std::uint32_t((size + 31) / 32 * 4);
    PutLittle(out, std::uint32_t(size * size * 4) + maskStride * std::uint32_t(size), 4);
    for (int i = 0; i < 4; ++i) PutLittle(out, 0, 4);  // resolution, palette
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * size + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < size; ++x) {
            if (rgba[(std::size_t(y) * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The icon file: its header, one directory entry per size, then the images.
std::vector<std::uint8_t> Ico() {
    const std::uint32_t count = sizeof kIconSizes / sizeof kIconSizes[0];
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : kIconSizes) images.push_back(IconImage(size));
    std::vector<std::uint8_t> ico;
    PutLittle(ico, 0, 2);  // reserved
    PutLittle(ico, 1, 2);  // type: icon
    PutLittle(ico, count, 2);
    std::uint32_t offset = 6 + 16 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        ico.push_back(std::uint8_t(kIconSizes[i]));  // width
        ico.push_back(std::uint8_t(kIconSizes[i]));  // height
        ico.push_back(0);                            // no palette
        ico.push_back(0);                            // reserved
        PutLittle(ico, 1, 2);                        // planes
        PutLittle(ico, 32, 2);                       // bits per pixel
        PutLittle(ico, std::uint32_t(images[i].size()), 4);
        PutLittle(ico, offset, 4);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeIcon OUTPUT.png|OUTPUT.ico\n");
        return 2;
    }
    const std::vector<std::uint8_t> bytes = EndsWith(argv[1], ".ico") ? Ico() : Png();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "MakeIcon: cannot write %s\n", argv[1]);
        if (out != nullptr) std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
