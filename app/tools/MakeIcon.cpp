// Draws the program's icon, 64 x 64 pixels in 32-bit colour (RGBA), and writes it as a PNG:
// a dark tablet with its lighter drawing area, a pen in the progress bar's yellow, and a white
// arrow for the update. Run at build time; the PNG is embedded as a Qt resource and installed.
// Usage: MakeIcon OUTPUT.png

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 64;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeIcon OUTPUT.png\n");
        return 2;
    }
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < kSize; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < kSize; ++x) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Colour c{};
                    if (!Shade(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples, c)) continue;
                    r += c.r, g += c.g, b += c.b, covered += 1;
                }
            }
            const double alpha = covered / (kSamples * kSamples);
            const double n = covered > 0 ? covered : 1;
            for (double v : {r / n, g / n, b / n, alpha * 255})
                raw.push_back(std::uint8_t(std::lround(v)));
        }
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, kSize);
    PutBig32(header, kSize);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", {});
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(png.data(), 1, png.size(), out) != png.size()) {
        std::fprintf(stderr, "MakeIcon: cannot write %s\n", argv[1]);
        if (out != nullptr) std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
