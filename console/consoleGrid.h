// The console's cell grid: characters and colour attributes, the cursor, wrapping and scrolling.
// Pure logic; whoever draws the grid learns what changed through the Painter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ConsoleGrid {
 public:
  class Painter {
   public:
    virtual ~Painter() = default;
    // Cells [x1, x2) of `row` changed.
    virtual void paintSpan(int row, int x1, int x2) = 0;
    // Every row moved up by one; the last row is new.
    virtual void scrolled() = 0;
    virtual void beep() = 0;
  };

  void allocate(int columns, int rows, uint8_t attr);
  bool allocated() const { return !chars_.empty(); }

  // Writes bytes at the cursor: bell, backspace, line feed, carriage return, printable bytes.
  void write(const char* bytes, size_t count, uint8_t attr, Painter* painter);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorX() const { return cursorX_; }
  int cursorY() const { return cursorY_; }
  char charAt(int x, int y) const { return static_cast<char>(chars_[index(x, y)]); }
  uint8_t attrAt(int x, int y) const { return attrs_[index(x, y)]; }

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * columns_ + x; }
  void newLine(uint8_t attr, Painter* painter);

  int columns_ = 0, rows_ = 0;
  int cursorX_ = 0, cursorY_ = 0;
  int spanLow_ = 0, spanHigh_ = 0;  // changed columns of the cursor's row, [low, high)
  std::vector<uint8_t> chars_, attrs_;
};
