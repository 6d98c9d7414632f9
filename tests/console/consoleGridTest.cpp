/*
 * Feeds byte strings to a console grid and checks the characters, attributes and cursor that
 * result, with no window involved. Each test allocates a small grid, writes through the helper
 * below and reads the cells back. Where drawing matters, a recording painter is passed along and
 * collects the spans, scrolls and beeps the grid reports during the write.
 */
#include "console/consoleGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The end column x2 is exclusive: "ab" written from column 3 gives 3 to 5.
struct Span {
  int row, x1, x2;
  bool operator==(const Span&) const = default;
};

struct RecordingPainter : ConsoleGrid::Painter {
  std::vector<Span> spans;
  int scrolls = 0, beeps = 0;
  void paintSpan(int row, int x1, int x2) override { spans.push_back({row, x1, x2}); }
  void scrolled() override { ++scrolls; }
  void beep() override { ++beeps; }
};

// Trailing spaces are cut so that the unwritten rest of a row does not count; a space written at
// the end of a row is therefore not seen either.
std::string rowText(const ConsoleGrid& g, int y) {
  std::string s;
  for (int x = 0; x < g.columns(); ++x) s += g.charAt(x, y);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void write(ConsoleGrid& g, const std::string& s, uint8_t attr = 0x0F, ConsoleGrid::Painter* p = nullptr) {
  g.write(s.data(), s.size(), attr, p);
}

TEST(ConsoleGrid, The41stByteOfA40ColumnRowWrapsToTheNextRow) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  write(g, std::string(40, 'a') + "b");
  EXPECT_EQ(rowText(g, 0), std::string(40, 'a'));
  EXPECT_EQ(rowText(g, 1), "b");
  EXPECT_EQ(g.cursorX(), 1);
  EXPECT_EQ(g.cursorY(), 1);
}

TEST(ConsoleGrid, ExactlyFortyBytesThenLineFeedMakesNoEmptyRow) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  // The wrap must wait for a 41st character. If the 40th byte already moved the cursor down, the
  // line feed would move it again and "x" would land on row 2.
  write(g, std::string(40, 'a') + "\nx");
  EXPECT_EQ(rowText(g, 1), "x");
  EXPECT_EQ(g.cursorY(), 1);
}

TEST(ConsoleGrid, LineFeedOnTheLastRowScrollsBothGridsAndTheNewRowCarriesTextAttr) {
  ConsoleGrid g;
  g.allocate(40, 3, 0x07);
  RecordingPainter p;
  write(g, "one\r\n", 0x1E, &p);
  write(g, "two\r\n", 0x2F, &p);
  write(g, "three", 0x3A, &p);
  EXPECT_EQ(p.scrolls, 0);
  // "three" stands on row 2, the last one, so this line feed has to scroll. The fresh row takes
  // 0x4C, the attribute of the write that caused the scroll, not the one given to allocate.
  write(g, "\n", 0x4C, &p);
  EXPECT_EQ(p.scrolls, 1);
  EXPECT_EQ(rowText(g, 0), "two");
  EXPECT_EQ(rowText(g, 1), "three");
  EXPECT_EQ(rowText(g, 2), "");
  EXPECT_EQ(g.attrAt(0, 0), 0x2F);  // attributes moved with their characters
  EXPECT_EQ(g.attrAt(0, 1), 0x3A);
  for (int x = 0; x < 40; ++x) ASSERT_EQ(g.attrAt(x, 2), 0x4C) << x;
  EXPECT_EQ(g.cursorY(), 2);
  EXPECT_EQ(g.cursorX(), 0);
}

TEST(ConsoleGrid, WrappingOnTheLastRowAlsoScrolls) {
  ConsoleGrid g;
  g.allocate(4, 2, 0x07);
  RecordingPainter p;
  // "abcd" fills row 0 and "efgh" row 1; "i" then wraps past the last row, which scrolls once and
  // leaves "ij" at the bottom.
  write(g, "abcdefghij", 0x07, &p);
  EXPECT_EQ(p.scrolls, 1);
  EXPECT_EQ(rowText(g, 0), "efgh");
  EXPECT_EQ(rowText(g, 1), "ij");
}

TEST(ConsoleGrid, BackspaceAtColumnZeroDoesNothing) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  write(g, "ab\r\nc");
  // The first backspace erases the "c" with the new attribute; the other two find the cursor
  // already at column 0.
  write(g, "\b\b\b", 0x70);
  EXPECT_EQ(g.cursorX(), 0);
  EXPECT_EQ(g.cursorY(), 1);
  EXPECT_EQ(rowText(g, 0), "ab");  // never reaches back to the row above
  EXPECT_EQ(g.attrAt(0, 1), 0x70);   // the erased cell takes the attribute
}

TEST(ConsoleGrid, BellBeepsAndPrintsNothingAndOtherControlsAreIgnored) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  RecordingPainter p;
  // The tab is ignored too: it does not advance the cursor, so "b" lands right after "a".
  write(g, "a\x07\x01\x1B\tb", 0x07, &p);
  EXPECT_EQ(p.beeps, 1);
  EXPECT_EQ(rowText(g, 0), "ab");
}

TEST(ConsoleGrid, CarriageReturnOverwritesFromColumnZero) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  write(g, "hello\rJ");
  EXPECT_EQ(rowText(g, 0), "Jello");
  EXPECT_EQ(g.cursorY(), 0);
}

TEST(ConsoleGrid, PaintsTheChangedSpanOfEachRowItLeaves) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  RecordingPainter p;
  write(g, "   ", 0x07, &p);  // cursor at 3
  p.spans.clear();
  write(g, "ab\ncd", 0x07, &p);
  // The line feed closes the span of row 0, which starts at column 3 where the cursor stood; the
  // end of the write closes that of row 1.
  EXPECT_EQ(p.spans, (std::vector<Span>{{0, 3, 5}, {1, 0, 2}}));
  p.spans.clear();
  write(g, "\b", 0x07, &p);
  EXPECT_EQ(p.spans, (std::vector<Span>{{1, 1, 2}}));
}

TEST(ConsoleGrid, HighBytesAreCharacters) {
  ConsoleGrid g;
  g.allocate(40, 7, 0x07);
  // Where char is signed these bytes are negative, so a signed comparison with the space would
  // take them for control characters.
  write(g, "n\xE3o \xFF");
  EXPECT_EQ(rowText(g, 0), "n\xE3o \xFF");
}

}  // namespace
