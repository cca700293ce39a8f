// Input files and the plain block copy the benchmarks measure against.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace quill::bench {

// A fresh folder under the temporary directory, the working directory while it lives; removed
// with all in it when it goes, on every way out of the benchmark's main.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(2);
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Pretty-printed markup as editors and generators write it: elements nested up to six deep,
// each line indented by two blanks a level, CR LF line ends, runs of blanks between words and the
// odd tab. About a fifth of it is line ends and indentation, which the tool takes out. Written in
// pieces so that generating it takes no memory of its own.
inline void generateHtml(const std::string& path, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::mt19937 random(12345);
  const char* words[] = {"quill", "wand", "page", "markup", "compress", "blank", "line", "text"};
  const char* elements[] = {"<div class=\"item\">", "<li>", "<span>", "</div>", "</li>",
                            "<p class=\"note\">",   "</p>", "<td>",   "</tr>"};
  std::string line;
  std::size_t written = 0;
  int depth = 0;
  while (written < bytes) {
    depth = std::clamp(depth + static_cast<int>(random() % 3) - 1, 1, 6);
    line.assign(static_cast<std::size_t>(2 * depth), ' ');
    if (random() % 9 == 0) line += '\t';
    line += elements[random() % 9];
    if (random() % 2 == 0) line += "<a href=\"/page/" + std::to_string(random() % 100000) + "\">";
    for (unsigned w = 0; w < 1 + random() % 4; ++w) {
      line += words[random() % 8];
      line += random() % 7 == 0 ? "  " : " ";
    }
    line += "\r\n";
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

// The plain copy into a new file. Every timed run of the benchmarks writes a new file, the one
// before it removed untimed: truncating the last run's output makes the file system wait for that
// file's write-back, a cost of the disk that swamps what the programs differ in.
inline double newCopy(const std::string& from, const std::string& to) {
  std::remove(to.c_str());
  return plainBlockCopy(from, to);
}

}  // namespace quill::bench
