#include "core/common/json_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

using namespace marlinde::json;

namespace {

// The masks as one byte at a time finds them.
blocks::Masks masks_one_by_one(const char *block)
{
    blocks::Masks masks;
    for (int i = 0; i < blocks::BLOCK; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        switch (block[i]) {
        case '"': masks.quote |= bit; break;
        case '\\': masks.backslash |= bit; break;
        case '{':
        case '[': masks.open |= bit; break;
        case '}':
        case ']': masks.close |= bit; break;
        default: break;
        }
    }
    return masks;
}

bool operator==(const blocks::Masks &a, const blocks::Masks &b)
{
    return a.quote == b.quote && a.backslash == b.backslash && a.open == b.open && a.close == b.close;
}

} // namespace

// Every way of finding the masks agrees with a plain walk, on blocks dense with the bytes that
// matter, their neighbours in the code table ('Z', '|', 0xDB, 0xFB...) and bytes with the high bit.
TEST(JsonBlocks, MasksAreWhatAWalkFinds)
{
    std::mt19937 random(17);
    const std::array<char, 16> alphabet = {'"', '\\', '{', '}', '[', ']', 'Z', '|', '\x7b' ^ '\x80', '\xdb', '\xfb',
                                           'a', '\0', '\x22' ^ '\x80', '\x5c' ^ '\x20', 'x'};
    std::array<char, blocks::BLOCK> block{};
    for (int round = 0; round < 20000; ++round) {
        for (char &c : block)
            c = round % 2 ? alphabet[random() % alphabet.size()] : char(random());
        const blocks::Masks expected = masks_one_by_one(block.data());
        ASSERT_TRUE(blocks::masks_by_words(block.data()) == expected) << "round " << round;
#if defined(MARLINDE_JSON_VECTORS)
        ASSERT_TRUE(blocks::masks_by_vectors(block.data()) == expected) << "round " << round;
#endif
    }
}

// A backslash escapes the next byte unless it is escaped itself; an escape runs over into the
// next block.
TEST(JsonBlocks, EscapedBytesFollowUnescapedBackslashes)
{
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        const std::uint64_t backslash = std::uint64_t(random()) << 32 | random();
        const bool carried = round % 3 == 0;
        std::uint64_t expected = 0;
        bool escaping = carried; // the byte before escapes this one
        for (int i = 0; i < 64; ++i) {
            const bool here = (backslash >> i & 1) != 0;
            if (escaping) {
                expected |= std::uint64_t(1) << i;
                escaping = false;
            } else {
                escaping = here;
            }
        }
        bool carry = carried;
        ASSERT_EQ(blocks::escaped(backslash, carry), expected) << "round " << round;
        ASSERT_EQ(carry, escaping) << "round " << round;
    }
}

TEST(JsonBlocks, PrefixXorMarksWhatLiesBetweenQuotes)
{
    const std::uint64_t quotes = (std::uint64_t(1) << 3) | (std::uint64_t(1) << 7) | (std::uint64_t(1) << 60);
    const std::uint64_t inside = blocks::prefix_xor(quotes);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ((inside >> i & 1) != 0, (i >= 3 && i < 7) || i >= 60) << i;
}
