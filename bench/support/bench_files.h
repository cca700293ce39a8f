// Input files and the plain block copy the benchmarks measure against.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace quill::bench {

// Indented markup with CR LF line ends, runs of blanks and the odd tab, written in pieces so that
// generating it takes no memory of its own.
inline void generateHtml(const std::string& path, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::mt19937 random(12345);
  const char* words[] = {"quill", "wand", "page", "markup", "compress", "blank", "line", "text"};
  std::string line;
  std::size_t written = 0;
  while (written < bytes) {
    line.assign(static_cast<std::size_t>(random() % 12), ' ');
    if (random() % 9 == 0) line += '\t';
    line += "<div class=\"item\"><a href=\"/page/" + std::to_string(random() % 100000) + "\">";
    for (unsigned w = 0; w < 3 + random() % 6; ++w) {
      line += words[random() % 8];
      line += random() % 7 == 0 ? "  " : " ";
    }
    line += "</a></div>\r\n";
    std::size_t take = std::min(line.size(), bytes - written);
    std::fwrite(line.data(), 1, take, file);
    written += take;
  }
  std::fclose(file);
}

// Copies `from` to `to` in 512-byte read()/write() blocks; gives the seconds it took.
inline double plainBlockCopy(const std::string& from, const std::string& to) {
  auto start = std::chrono::steady_clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::exit(2);
  char block[512];
  for (;;) {
    ssize_t count = ::read(in, block, sizeof block);
    if (count <= 0) break;
    if (::write(out, block, static_cast<std::size_t>(count)) != count) std::exit(2);
  }
  ::close(in);
  ::close(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quill::bench
