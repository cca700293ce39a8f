// The fuzz targets: each takes any bytes, drives one part of the tool with them and checks an
// oracle. Built as libFuzzer programs (QUILL_FUZZ) and, in every build, replayed over the seed
// corpus by fuzz_corpus_test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quill::fuzz {

using Bytes = std::span<const uint8_t>;

void canonicalNameTarget(Bytes input);
void filterTarget(Bytes input);
void lineEditorTarget(Bytes input);
void keyDecoderTarget(Bytes input);
void singleTextTarget(Bytes input);

// A broken oracle. Under libFuzzer the message is printed and the run aborts, so that libFuzzer
// keeps the input; the corpus replay installs a handler that records a test failure instead.
void oracleFailure(const std::string& what);
using OracleFailureHandler = void (*)(const std::string& what);
void setOracleFailureHandler(OracleFailureHandler handler);

// Reads a fuzz input front to back as small choices; past the end every read gives 0.
struct FuzzInput {
  Bytes data;
  std::size_t at = 0;

  bool done() const { return at >= data.size(); }
  uint8_t byte() { return done() ? 0 : data[at++]; }
  std::string_view rest() {
    auto view = std::string_view(reinterpret_cast<const char*>(data.data()) + at, data.size() - at);
    at = data.size();
    return view;
  }
};

// Shows bytes as C escapes, for oracle messages.
std::string printable(std::string_view bytes);

}  // namespace quill::fuzz

// The libFuzzer entry point of one target (only in the QUILL_FUZZ build).
#ifdef QUILL_LIBFUZZER
#define QUILL_FUZZ_ENTRY(target)                                            \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    target(::quill::fuzz::Bytes(data, size));                               \
    return 0;                                                               \
  }
#else
#define QUILL_FUZZ_ENTRY(target)
#endif

#define FUZZ_REQUIRE(condition, what)                                                      \
  do {                                                                                     \
    if (!(condition)) ::quill::fuzz::oracleFailure(std::string(#condition ": ") + (what)); \
  } while (0)
