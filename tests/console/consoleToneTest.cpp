#include "console/consoleTone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(ToneImage, HeaderIsEightBitMonoAt11025) {
  std::vector<uint8_t> image = toneImage(800);
  ASSERT_EQ(image.size(), kToneBufferSize);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(image, 16), 16u);
  EXPECT_EQ(image[20] | image[21] << 8, 1);  // PCM
  EXPECT_EQ(image[22] | image[23] << 8, 1);  // mono
  EXPECT_EQ(le32(image, 24), 11025u);
  EXPECT_EQ(le32(image, 28), 11025u);
  EXPECT_EQ(image[32] | image[33] << 8, 1);
  EXPECT_EQ(image[34] | image[35] << 8, 8);
  EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
}

// The sizes follow from the period starts 44 + k * 11025 div f, which stop at the first start
// above 11025 - 11025 div f; the byte before that start is the mid level 0x80.
TEST(ToneImage, SizesAndSamples) {
  struct Case {
    uint16_t f;
    uint32_t dataSize;
    uint32_t period;
  } cases[] = {
      {800, 10969, 13},
      {1000, 10980, 11},
      {400, 10969, 27},
      {1600, 10976, 6},
      {100, 10914, 110},
      {1, 0, 11025},  // a period as long as the buffer: nothing fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    std::vector<uint8_t> image = toneImage(c.f);
    EXPECT_EQ(waveDataSize(image), c.dataSize);
    EXPECT_EQ(le32(image, 4), c.dataSize + 36);
    if (c.dataSize == 0) continue;
    const uint32_t half = c.period / 2;
    for (uint32_t i = 0; i < half; ++i) ASSERT_EQ(image[44 + i], 0x60) << i;
    for (uint32_t i = half; i < c.period; ++i) ASSERT_EQ(image[44 + i], 0xA0) << i;
    EXPECT_EQ(image[44 + c.dataSize - 1], 0x80);
    // Every later period starts low again at 44 + k * 11025 div f.
    for (uint32_t k = 1; 44 + k * 11025 / c.f + c.period <= 11025; ++k) {
      ASSERT_EQ(image[44 + k * 11025 / c.f], 0x60) << k;
    }
  }
}

TEST(ToneImage, OnlyHighAndLowLevelsBeforeTheEnd) {
  std::vector<uint8_t> image = toneImage(440);
  const uint32_t end = 44 + waveDataSize(image) - 1;
  for (uint32_t i = 44; i < end; ++i) ASSERT_TRUE(image[i] == 0x60 || image[i] == 0xA0) << i;
}

}  // namespace
