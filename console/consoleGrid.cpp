/*
 * Applies a byte stream to a grid of characters and attributes, moving the cursor as a terminal
 * does. Changed columns of the current row are gathered into one span, which is painted when the
 * cursor leaves the row or the write ends. Without a painter only the cells change.
 */
#include "console/consoleGrid.h"

#include <algorithm>

void ConsoleGrid::allocate(int columns, int rows, uint8_t attr) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  chars_.assign(static_cast<size_t>(columns_) * rows_, ' ');
  attrs_.assign(chars_.size(), attr);
  cursorX_ = cursorY_ = 0;
}

void ConsoleGrid::write(const char* bytes, size_t count, uint8_t attr, Painter* painter) {
  if (!allocated()) return;
  // Equal bounds mean an empty span. A backspace at column 5 widens it to [4, 5).
  spanLow_ = spanHigh_ = cursorX_;
  auto widen = [this](int x) {
    spanLow_ = std::min(spanLow_, x);
    spanHigh_ = std::max(spanHigh_, x + 1);
  };
  for (size_t i = 0; i < count; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 7:
        if (painter) painter->beep();
        break;
      case 8:
        if (cursorX_ > 0) {
          --cursorX_;
          chars_[index(cursorX_, cursorY_)] = ' ';
          attrs_[index(cursorX_, cursorY_)] = attr;
          widen(cursorX_);
        }
        break;
      case 10:
        // newLine paints the span of the row being left, so the span is reset only afterwards.
        newLine(attr, painter);
        cursorX_ = 0;
        spanLow_ = spanHigh_ = 0;
        break;
      case 13:
        cursorX_ = 0;
        spanLow_ = std::min(spanLow_, 0);
        break;
      default:
        if (b < 32) break;
        // The cursor may rest one past the last column: filling a row exactly does not scroll
        // until another printable byte arrives.
        if (cursorX_ == columns_) {
          cursorX_ = 0;
          newLine(attr, painter);
          spanLow_ = spanHigh_ = 0;
        }
        chars_[index(cursorX_, cursorY_)] = b;
        attrs_[index(cursorX_, cursorY_)] = attr;
        widen(cursorX_);
        ++cursorX_;
    }
  }
  if (painter && spanHigh_ > spanLow_) painter->paintSpan(cursorY_, spanLow_, spanHigh_);
}

void ConsoleGrid::newLine(uint8_t attr, Painter* painter) {
  if (painter && spanHigh_ > spanLow_) painter->paintSpan(cursorY_, spanLow_, spanHigh_);
  ++cursorY_;
  if (cursorY_ < rows_) return;
  // On the last row the cursor stays and the rows move up instead. The old row was painted above,
  // before scrolled() is reported.
  cursorY_ = rows_ - 1;
  const size_t rowBytes = static_cast<size_t>(columns_);
  std::move(chars_.begin() + rowBytes, chars_.end(), chars_.begin());
  std::move(attrs_.begin() + rowBytes, attrs_.end(), attrs_.begin());
  std::fill(chars_.end() - rowBytes, chars_.end(), ' ');
  std::fill(attrs_.end() - rowBytes, attrs_.end(), attr);
  if (painter) painter->scrolled();
}
