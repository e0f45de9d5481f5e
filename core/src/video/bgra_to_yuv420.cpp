#include "video/bgra_to_yuv420.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace halvorine::video {
namespace {

// BT.709 limited range in fixed point. The luma weights add up to exactly
// 219/255, so white lands on 235; the chroma weights of each row add up to
// exactly 0, so grey carries no colour. Chroma works on the sums of a 2x2
// block, hence the quarter, and with two more bits of precision to keep the
// weights whole numbers that still fit 16 bits for the vector code.
constexpr double kr = 0.2126;
constexpr double kb = 0.0722;
constexpr int lumaShift = 15;
constexpr int chromaShift = 17;

constexpr int fixed(double value, int shift) {
    const double scaled = value * (1 << shift);
    return scaled < 0 ? -static_cast<int>(-scaled + 0.5) : static_cast<int>(scaled + 0.5);
}

constexpr int yR = fixed(219.0 / 255 * kr, lumaShift);
constexpr int yB = fixed(219.0 / 255 * kb, lumaShift);
constexpr int yG = fixed(219.0 / 255, lumaShift) - yR - yB;
constexpr int uR = fixed(-224.0 / 255 * kr / (2 * (1 - kb)) / 4, chromaShift);
constexpr int uB = fixed(224.0 / 255 / 2 / 4, chromaShift);
constexpr int uG = -uR - uB;
constexpr int vR = fixed(224.0 / 255 / 2 / 4, chromaShift);
constexpr int vB = fixed(-224.0 / 255 * kb / (2 * (1 - kr)) / 4, chromaShift);
constexpr int vG = -vR - vB;
// Offsets with the rounding half folded in.
constexpr int lumaBias = (16 << lumaShift) + (1 << (lumaShift - 1));
constexpr int chromaBias = (128 << chromaShift) + (1 << (chromaShift - 1));

// Two rows of BGRA and where their 4:2:0 values go. At an odd bottom both
// rows are the last one, which averages its chroma over that row alone.
struct RowPair {
    const std::uint8_t* top;
    const std::uint8_t* bottom;
    std::uint8_t* yTop;
    std::uint8_t* yBottom;
    std::uint8_t* u;
    std::uint8_t* v;
};

std::uint8_t luma(const std::uint8_t* bgra) {
    return static_cast<std::uint8_t>((yR * bgra[2] + yG * bgra[1] + yB * bgra[0] + lumaBias) >> lumaShift);
}

// The chroma pair from the sums of a block's blue, green and red.
void chroma(int b, int g, int r, std::uint8_t* u, std::uint8_t* v) {
    *u = static_cast<std::uint8_t>((uR * r + uG * g + uB * b + chromaBias) >> chromaShift);
    *v = static_cast<std::uint8_t>((vR * r + vG * g + vB * b + chromaBias) >> chromaShift);
}

// Blocks [from, to) of a row pair, each two pixels wide.
void convertBlocks(const RowPair& rows, int from, int to) {
    for (int i = from; i < to; ++i) {
        const std::uint8_t* a = rows.top + 8 * static_cast<std::size_t>(i);
        const std::uint8_t* b = rows.bottom + 8 * static_cast<std::size_t>(i);
        rows.yTop[2 * i] = luma(a);
        rows.yTop[2 * i + 1] = luma(a + 4);
        rows.yBottom[2 * i] = luma(b);
        rows.yBottom[2 * i + 1] = luma(b + 4);
        chroma(a[0] + a[4] + b[0] + b[4], a[1] + a[5] + b[1] + b[5], a[2] + a[6] + b[2] + b[6], rows.u + i,
               rows.v + i);
    }
}

// The last column of an odd width: a block one pixel wide.
void convertLoneColumn(const RowPair& rows, int block) {
    const std::uint8_t* a = rows.top + 8 * static_cast<std::size_t>(block);
    const std::uint8_t* b = rows.bottom + 8 * static_cast<std::size_t>(block);
    rows.yTop[2 * block] = luma(a);
    rows.yBottom[2 * block] = luma(b);
    chroma(2 * (a[0] + b[0]), 2 * (a[1] + b[1]), 2 * (a[2] + b[2]), rows.u + block, rows.v + block);
}

#if defined(__x86_64__)

// The same arithmetic as above, eight blocks at a time: the same products
// and sums in 32 bits, so both give identical values and may share a row.

__attribute__((target("avx2"))) inline __m256i load(const std::uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Weights for one BGRA pixel widened to four 16-bit values.
__attribute__((target("avx2"))) __m256i weights(int b, int g, int r) {
    const auto bits = [](int w) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(w)); };
    return _mm256_set1_epi64x(static_cast<long long>(bits(b) | bits(g) << 16 | bits(r) << 32));
}

// The weighted sums of eight pixels given as their low and high halves
// widened to 16 bits, in pixel order within each 128-bit lane.
__attribute__((target("avx2"))) inline __m256i weighted(__m256i low, __m256i high, __m256i w) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(low, w), _mm256_madd_epi16(high, w));
}

// Luma of eight pixels as 32-bit values; also widens them for the chroma.
__attribute__((target("avx2"))) inline __m256i luma8(__m256i pixels, __m256i& low, __m256i& high) {
    const __m256i zero = _mm256_setzero_si256();
    low = _mm256_unpacklo_epi8(pixels, zero);
    high = _mm256_unpackhi_epi8(pixels, zero);
    const __m256i sums = weighted(low, high, weights(yB, yG, yR));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(lumaBias)), lumaShift);
}

// One chroma plane of eight blocks from the column sums of sixteen pixels.
__attribute__((target("avx2"))) inline __m256i chroma8(const __m256i sums[4], __m256i w) {
    const __m256i pixels = _mm256_hadd_epi32(weighted(sums[0], sums[1], w), weighted(sums[2], sums[3], w));
    return _mm256_srai_epi32(_mm256_add_epi32(pixels, _mm256_set1_epi32(chromaBias)), chromaShift);
}

// Whole groups of eight blocks from the start of a row pair; returns how
// many blocks it did.
__attribute__((target("avx2"))) int convertBlocksAvx2(const RowPair& rows, int blocks) {
    // Packing works within 128-bit lanes; these put the values back in order.
    const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i chromaOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    const __m128i chromaPairs = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    int i = 0;
    for (; i + 8 <= blocks; i += 8) {
        const std::size_t at = 8 * static_cast<std::size_t>(i);
        __m256i top[4];
        __m256i bottom[4];
        const __m256i yTop0 = luma8(load(rows.top + at), top[0], top[1]);
        const __m256i yTop1 = luma8(load(rows.top + at + 32), top[2], top[3]);
        const __m256i yBottom0 = luma8(load(rows.bottom + at), bottom[0], bottom[1]);
        const __m256i yBottom1 = luma8(load(rows.bottom + at + 32), bottom[2], bottom[3]);
        const __m256i y = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(yTop0, yTop1), _mm256_packs_epi32(yBottom0, yBottom1)),
            lumaOrder);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.yTop + 2 * i), _mm256_castsi256_si128(y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.yBottom + 2 * i), _mm256_extracti128_si256(y, 1));

        __m256i sums[4];
        for (int k = 0; k < 4; ++k) {
            sums[k] = _mm256_add_epi16(top[k], bottom[k]);
        }
        const __m256i u = chroma8(sums, weights(uB, uG, uR));
        const __m256i v = chroma8(sums, weights(vB, vG, vR));
        const __m256i uv = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(u, v), _mm256_setzero_si256()), chromaOrder);
        const __m128i ordered = _mm_shuffle_epi8(_mm256_castsi256_si128(uv), chromaPairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.u + i), ordered);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.v + i), _mm_srli_si128(ordered, 8));
    }
    return i;
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

void convertRowPair(const RowPair& rows, int pixels) {
    const int blocks = pixels / 2;
    int done = 0;
#if defined(__x86_64__)
    if (hasAvx2()) {
        done = convertBlocksAvx2(rows, blocks);
    }
#endif
    convertBlocks(rows, done, blocks);
    if (pixels % 2 == 1) {
        convertLoneColumn(rows, blocks);
    }
}

} // namespace

void convertBgraToYuv420(const PixelBuffer& source, const PixelBuffer& target, const PixelRect& rect) {
    const std::size_t left = static_cast<std::size_t>(rect.x);
    const std::size_t chromaLeft = left / 2;
    for (int y = rect.y; y < rect.maxY(); y += 2) {
        const int below = y + 1 < rect.maxY() ? y + 1 : y;
        const RowPair rows{
            .top = source.row(y) + left * PixelBuffer::bytesPerPixel,
            .bottom = source.row(below) + left * PixelBuffer::bytesPerPixel,
            .yTop = target.row(y, 0) + left,
            .yBottom = target.row(below, 0) + left,
            .u = target.row(y / 2, 1) + chromaLeft,
            .v = target.row(y / 2, 2) + chromaLeft,
        };
        convertRowPair(rows, rect.width);
    }
}

} // namespace halvorine::video
