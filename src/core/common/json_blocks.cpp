#include "core/common/json_blocks.h"

#include <cstring>

#if defined(MARLINDE_JSON_VECTORS)
#include <emmintrin.h>
#endif

namespace marlinde::json::blocks {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101;
constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7F;

// Bit k set when byte k of the word (in memory order) is c.
std::uint64_t equal_bytes(std::uint64_t word, unsigned char c)
{
    const std::uint64_t diff = word ^ (ONES * c);
    // The high bit of a byte of `zero` is set exactly when that byte of diff is 0: no carry
    // crosses bytes, as each sum stays below 0x100.
    const std::uint64_t zero = ~(((diff & LOW7) + LOW7) | diff | LOW7);
    // The eight high bits gathered into one byte, byte k's at bit k.
    return ((zero >> 7) * 0x0102040810204080) >> 56;
}

std::uint64_t load_little_endian(const char *at)
{
    unsigned char bytes[8];
    std::memcpy(bytes, at, sizeof bytes);
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

} // namespace

Masks masks_by_words(const char *block)
{
    Masks masks;
    for (int k = 0; k < BLOCK / 8; ++k) {
        const std::uint64_t word = load_little_endian(block + 8 * k);
        // '[' and ']' differ from '{' and '}' only in bit 5.
        const std::uint64_t folded = word | (ONES * 0x20);
        masks.quote |= equal_bytes(word, '"') << (8 * k);
        masks.backslash |= equal_bytes(word, '\\') << (8 * k);
        masks.open |= equal_bytes(folded, '{') << (8 * k);
        masks.close |= equal_bytes(folded, '}') << (8 * k);
    }
    return masks;
}

#if defined(MARLINDE_JSON_VECTORS)
Masks masks_by_vectors(const char *block)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i bit5 = _mm_set1_epi8(0x20);
    Masks masks;
    for (int k = 0; k < BLOCK / 16; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
        const __m128i folded = _mm_or_si128(bytes, bit5);
        const auto bits = [k](__m128i equal) {
            return std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(equal))) << (16 * k);
        };
        masks.quote |= bits(_mm_cmpeq_epi8(bytes, quote));
        masks.backslash |= bits(_mm_cmpeq_epi8(bytes, backslash));
        masks.open |= bits(_mm_cmpeq_epi8(folded, open));
        masks.close |= bits(_mm_cmpeq_epi8(folded, close));
    }
    return masks;
}
#endif

} // namespace marlinde::json::blocks
