#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#define MARLINDE_JSON_VECTORS 1
#endif

// Where the bytes that shape a JSON text lie in a block of 64 bytes: bit i of each mask stands
// for byte i. Private to the JSON unit and its tests.
namespace marlinde::json::blocks {

inline constexpr int BLOCK = 64;

struct Masks
{
    std::uint64_t quote = 0;     // "
    std::uint64_t backslash = 0; // \ (backslash)
    std::uint64_t open = 0;      // { and [
    std::uint64_t close = 0;     // } and ]
};

// Eight bytes at a time in plain integer arithmetic: what any processor runs.
Masks masks_by_words(const char *block);
#if defined(MARLINDE_JSON_VECTORS)
// Sixteen bytes at a time in the processor's vector instructions: the same masks, sooner.
Masks masks_by_vectors(const char *block);
#endif

inline Masks masks_of(const char *block)
{
#if defined(MARLINDE_JSON_VECTORS)
    return masks_by_vectors(block);
#else
    return masks_by_words(block);
#endif
}

// The high bit of each byte of the word that a JSON string cannot hold as it stands: one below
// 0x20, a quote or a backslash. The first such byte in memory order (the lowest, on a
// little-endian machine) is flagged exactly: a borrow only starts at a flagged byte, and runs
// towards the later ones.
inline std::uint64_t string_specials(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high = 0x8080808080808080;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    return (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & high;
}

// Bit i is the parity of bits 0..i: set from an opening quote up to the byte before its closing
// one.
inline std::uint64_t prefix_xor(std::uint64_t bits)
{
    for (int shift = 1; shift < 64; shift *= 2)
        bits ^= bits << shift;
    return bits;
}

// The bytes that a backslash escapes: each backslash not itself escaped escapes the next byte.
// `carry` says the byte before the block escapes its first byte, and is set when the last byte
// escapes the first of the next block. Backslashes are rare, so they are walked one by one.
inline std::uint64_t escaped(std::uint64_t backslash, bool &carry)
{
    std::uint64_t escaped = carry ? 1 : 0;
    carry = false;
    for (std::uint64_t rest = backslash; rest != 0; rest &= rest - 1) {
        const std::uint64_t bit = rest & (~rest + 1);
        if ((escaped & bit) != 0)
            continue;
        if (bit >> 63 != 0)
            carry = true;
        else
            escaped |= bit << 1;
    }
    return escaped;
}

} // namespace marlinde::json::blocks
