// The texts of the tool's screens, written down once for the tests that watch them on a terminal
// (row, column and colour of each line) and those that read them from redirected output (the
// lines in the order the tool writes them).
#pragma once

#include <string>
#include <vector>

namespace quill::testing {

struct ScreenLine {
  int row;
  int column;
  int colour;
  std::string text;
};

// Each screen's lines in the order the tool writes them; a screen that asks for an answer ends
// with its prompt.
inline const std::vector<ScreenLine> introLines = {
    {23, 18, 4, "* Note: primary source file will not be deleted."},
    {5, 15, 8, "QUILLWAND V.1.00"},
    {7, 12, 8, "This program will create a secondary HTML file"},
    {8, 12, 8, "with source code that has been tightly compressed."},
    {9, 12, 8, "There are two reasons for this:"},
    {10, 12, 8, "1. To allow for faster download."},
    {11, 12, 8, "2. To attempt to keep code from being used by others."},
    {13, 8, 7, "* Enter full path of file to be COMPRESSED and OBFUSCATED."},
    {14, 10, 15, "Which HTML file? "},
};

inline const std::vector<ScreenLine> outputNameLines = {
    {17, 8, 7, "* Enter full path and name of output file."},
    {18, 10, 15, "Where do you want your HTML file and what"},
    {19, 10, 15, "do you want to call it? "},
};

inline const std::vector<ScreenLine> notFoundLines = {
    {10, 15, 15, "Input file not found!"},
    {11, 15, 15, "Was the correct path and file name entered?"},
    {13, 15, 7, "Do you want to:"},
    {14, 20, 7, "(A) Try again."},
    {15, 25, 7, "or"},
    {16, 20, 7, "(B) Quit."},
    {18, 15, 7, "Enter your choice. "},
};

inline const std::vector<ScreenLine> reentryLines = {
    {13, 8, 7, "* Enter full path of file to be COMPRESSED and OBFUSCATED."},
    {15, 8, 12, "* Remember DOS file names can be tricky. *"},
    {16, 8, 12, "* It is best to keep file names under 8 chars. & exts. to 3. *"},
    {14, 10, 15, "Which HTML file? "},
};

inline const std::vector<ScreenLine> creditLines = {
    {10, 19, 9, "QUILLWAND V.1.00"},
    {11, 19, 9, "Written by Marta Quillfeather"},
    {12, 19, 9, "Letters and ideas: quillwand@example.org"},
    {13, 19, 9, "Quillwand Software"},
    {14, 29, 9, "17 Larkspur Lane"},
    {15, 29, 9, "Fernhollow, OR 97999"},
    {17, 19, 15, "If this program is of use to you,"},
    {18, 19, 15, "a donation of $5.00 to the above address"},
    {19, 19, 15, "would be appreciated."},
    {23, 60, 7, "Happy compressing!"},
};

// The bytes redirected output holds for a screen: each line ended by CR LF.
inline std::string printedLines(const std::vector<ScreenLine>& lines) {
  std::string bytes;
  for (const ScreenLine& line : lines) bytes += line.text + "\r\n";
  return bytes;
}

// The same for a screen that ends with its prompt: up to the prompt, where the typed answer goes.
inline std::string printedUpToPrompt(const std::vector<ScreenLine>& lines) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) bytes += lines[i].text + "\r\n";
  return bytes + lines.back().text;
}

}  // namespace quill::testing
