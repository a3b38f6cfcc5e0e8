// Wexlin's code page (Windows-1252, every byte one code unit) and the sort keys derived from it.

#include "textlines/unCodePage.h"

#include "textlines/unLineModel.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// Holds the engine's conversions, case folding and sort keys against the plain rules in model,
// trying the whole input range wherever it is small enough. The first test ties DecodeByte to the
// model's table, and the later ones lean on it: the key tests take the order of decoded units as
// the truth. In the same way FoldAsciiCase is checked for every unit before the word fold is
// compared with it. The tests share no changing state, so they can run in any order.
TEST(TCodePage, DecodesEveryByteAsWindows1252) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(DecodeByte(byte), model::DecodeByte(byte)) << "byte " << b;
    }
    EXPECT_EQ(DecodeByte(0x80), u'\u20AC');
    EXPECT_EQ(DecodeByte(0x9F), u'\u0178');
    EXPECT_EQ(DecodeByte(0x81), u'\u0081') << "undefined bytes keep their value";
}

TEST(TCodePage, AllBytesRoundTrip) {
    std::string all;
    for (unsigned b = 0; b < 256; ++b) {
        // The string holds NUL, CR, LF and 0x1A too, so the line conversions must treat these as
        // ordinary bytes.
        all.push_back(static_cast<char>(b));
        EXPECT_EQ(EncodeUnit(DecodeByte(static_cast<std::uint8_t>(b))), b) << "byte " << b;
    }
    const std::u16string decoded = DecodeLine(all);
    ASSERT_EQ(decoded.size(), 256u) << "one code unit per byte";
    EXPECT_EQ(decoded, model::Decode(all));
    EXPECT_EQ(EncodeLine(decoded), all);
}

TEST(TCodePage, UnitsWithoutByteBecomeQuestionMark) {
    // Bytes 0x80 and 0x9F decode to U+20AC and U+0178, so units 0x0080 and 0x009F are left without
    // a byte, unlike 0x0081.
    for (const char16_t unit : {char16_t{0x0080}, char16_t{0x009F}, char16_t{0x0100},
                                char16_t{0x4E00}, char16_t{0xD800}, char16_t{0xFFFF}}) {
        EXPECT_EQ(EncodeUnit(unit), '?') << "unit " << static_cast<unsigned>(unit);
    }
    // The expected literal is split because a hex escape takes every hex digit after it, and the b
    // would become part of \x80.
    EXPECT_EQ(EncodeLine(u"a\u4E00\u20ACb"), "a?\x80"
                                             "b");
    EXPECT_EQ(EncodeLine(u""), "");
}

// Lines kept as bytes and compared through the keys must order as their code units do.
TEST(TCodePage, ByteOrderKeysFollowCodeUnitOrder) {
    const auto& keys = ByteOrderKeys();
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const auto x = static_cast<std::uint8_t>(a);
            const auto y = static_cast<std::uint8_t>(b);
            // Byte order alone would fail here: 0x80 is below 0xFF, but decodes to 0x20AC, above
            // 0x00FF.
            ASSERT_EQ(keys[x] < keys[y], DecodeByte(x) < DecodeByte(y)) << a << " " << b;
            ASSERT_EQ(keys[x] == keys[y], a == b) << a << " " << b;
        }
    }
}

TEST(TCodePage, FoldedKeysFollowFoldedCodeUnitOrder) {
    const auto& keys = FoldedByteOrderKeys();
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const auto x = static_cast<std::uint8_t>(a);
            const auto y = static_cast<std::uint8_t>(b);
            const char16_t fx = model::Fold(DecodeByte(x));
            const char16_t fy = model::Fold(DecodeByte(y));
            ASSERT_EQ(keys[x] < keys[y], fx < fy) << a << " " << b;
            // Equal keys are required for 'a' and 'A', while 0xE4 and 0xC4 must keep different
            // ones.
            ASSERT_EQ(keys[x] == keys[y], fx == fy) << a << " " << b;
        }
    }
}

TEST(TCodePage, FoldingTouchesOnlyAsciiLetters) {
    // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never end the
    // loop.
    for (unsigned u = 0; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        const char16_t expected = (u >= 'a' && u <= 'z') ? static_cast<char16_t>(u - 32) : unit;
        ASSERT_EQ(FoldAsciiCase(unit), expected) << u;
        if (u < 256) {
            ASSERT_EQ(FoldAsciiCase(static_cast<std::uint8_t>(u)), expected) << u;
        }
    }
}

// The fold of a whole word is the fold of each of its bytes, whatever the bytes beside it (a
// carry from one byte into the next would show as a neighbour changed).
TEST(TCodePage, FoldingAWordFoldsEachByte) {
    // A fixed seed gives the same neighbours each run, so a failure can be repeated.
    std::mt19937_64 random(5);
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned place = 0; place < 8; ++place) {
            for (int round = 0; round < 8; ++round) {
                std::array<std::uint8_t, 8> bytes{};
                const std::uint64_t others = random();
                std::memcpy(bytes.data(), &others, sizeof others);
                bytes[place] = static_cast<std::uint8_t>(byte);
                std::uint64_t word = 0;
                // Copying in and out with memcpy keeps each byte's index, whatever the machine's
                // byte order.
                std::memcpy(&word, bytes.data(), sizeof word);
                const std::uint64_t folded = FoldAsciiCaseWord(word);
                std::array<std::uint8_t, 8> foldedBytes{};
                std::memcpy(foldedBytes.data(), &folded, sizeof folded);
                for (unsigned i = 0; i < 8; ++i) {
                    ASSERT_EQ(foldedBytes[i], FoldAsciiCase(bytes[i]))
                        << "byte " << byte << " at " << place << ", looking at " << i;
                }
            }
        }
    }
}

} // namespace
