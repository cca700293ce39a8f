/*
 * Wraps a libvterm terminal: bytes fed in change its cells, and the queries read them back as
 * UTF-8 text and plain values. Rows and columns are 1-based for callers and 0-based in libvterm;
 * cell() and cursor() convert, and the row, text and search functions build on cell(). Cursor
 * visibility, shape, blinking and bells arrive through callbacks while bytes are processed and are
 * kept in members until asked for.
 */
#include "e2e/vterm_screen.h"

#include <vterm.h>

#include <array>

namespace quill::testing {

namespace {

// The lead byte tells the length, and each following byte carries six bits. U+00E9 becomes C3 A9,
// and U+2500 becomes E2 94 80.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

int paletteIndex(const VTermColor& colour, bool foreground) {
  // Tested first because the default mark is a flag beside the colour's kind: a default colour
  // would otherwise be reported as indexed or RGB.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour: never sent by the renderer
}

}  // namespace

int ansiIndexOfPcColour(int pcColour) {
  // PC colours keep blue in bit 0 and red in bit 2, ANSI the reverse, so the table swaps these
  // bits. The bright half repeats it: PC 14 looks up entry 6, which is 3, and gives 11. Values
  // outside 0 to 15 have no entry.
  constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
  return pcColour < 8 ? ansi[static_cast<std::size_t>(pcColour)]
                      : 8 + ansi[static_cast<std::size_t>(pcColour - 8)];
}

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer rather than a copy. All screens share the table; the
  // user pointer passed with it tells them apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    // Adapts the signature: onProperty takes int and void* so that the header can do without
    // vterm.h.
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return onProperty(static_cast<int>(prop), value, user);
    };
    c.bell = &VtermScreen::onBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Comes after the callbacks are set, so the cursor properties that the reset establishes reach
  // onProperty.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

int VtermScreen::onProperty(int prop, void* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  auto* v = static_cast<VTermValue*>(value);
  switch (static_cast<VTermProp>(prop)) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursorVisible_ = v->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursorShape_ = v->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursorBlink_ = v->boolean != 0;
      break;
    default:
      break;
  }
  return 1;
}

int VtermScreen::onBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

void VtermScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string VtermScreen::takeAnswers() {
  std::string answers;
  char buffer[256];
  // Repeats until nothing is left: a 300-byte answer comes as 256 bytes, then 44.
  while (std::size_t got = vterm_output_read(vt_, buffer, sizeof buffer))
    answers.append(buffer, got);
  return answers;
}

void VtermScreen::resize(int rows, int columns) {
  // rowText(), text() and contains() loop over these members, so they must match libvterm's size.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

CellLook VtermScreen::cell(int row, int column) const {
  VTermScreenCell raw{};
  CellLook look;
  // Outside the screen the look keeps its defaults with an empty glyph, unlike a blank cell, which
  // gives a space.
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw)) return look;
  look.codePoint = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  look.glyph.clear();
  appendUtf8(look.glyph, look.codePoint);
  // The entries after the first are combining marks; a zero ends the list unless it is full.
  for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
    appendUtf8(look.glyph, static_cast<char32_t>(raw.chars[i]));
  }
  look.foreground = paletteIndex(raw.fg, true);
  look.background = paletteIndex(raw.bg, false);
  look.blink = raw.attrs.blink != 0;
  look.bold = raw.attrs.bold != 0;
  look.reverse = raw.attrs.reverse != 0;
  look.underline = raw.attrs.underline != 0;
  return look;
}

std::string VtermScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += cell(row, column).glyph;
  return text;
}

std::string VtermScreen::text() const {
  std::string all;
  for (int row = 1; row <= rows_; ++row) {
    all += rowText(row);
    all += '\n';
  }
  return all;
}

// Searches row by row, so text that wraps from one row to the next is not found.
bool VtermScreen::contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

CursorLook VtermScreen::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  CursorLook look;
  look.row = position.row + 1;
  look.column = position.col + 1;
  look.visible = cursorVisible_;
  // Any shape other than underline or left bar counts as a block.
  look.shape = cursorShape_ == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorLookShape::underline
               : cursorShape_ == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorLookShape::bar
                                                                 : CursorLookShape::block;
  look.blinking = cursorBlink_;
  return look;
}

}  // namespace quill::testing
