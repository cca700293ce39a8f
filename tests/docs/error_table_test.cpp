// Every error number the code names (the ErrorNumber constants beside raiseError) stands in the
// ERRORS tables of the README and the manual page, with the message the tool shows for it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "errors/errors.h"

namespace quill {
namespace {

std::string sourceFile(const std::string& name) {
  std::ifstream file(std::string(QUILL_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The numbers of the ErrorNumber constants: `  fileNotFound = 53,`.
std::set<int> namedNumbers() {
  std::string header = sourceFile("src/errors/errors.h");
  std::size_t start = header.find("enum ErrorNumber");
  std::string body = header.substr(start, header.find("};", start) - start);
  std::set<int> numbers;
  std::regex constant(R"(\n\s*[A-Za-z]\w* = (\d+),)");
  for (std::sregex_iterator it(body.begin(), body.end(), constant), end; it != end; ++it)
    numbers.insert(std::stoi((*it)[1].str()));
  return numbers;
}

// number -> message, from the rows matched by `row` in the text between `from` and `to`.
std::map<int, std::string> tableOf(const std::string& document, const std::string& from,
                                   const std::string& to, const std::regex& row) {
  std::size_t start = document.find(from);
  if (start == std::string::npos) return {};
  std::size_t end = document.find(to, start + from.size());
  std::string section = document.substr(start, end - start);
  std::map<int, std::string> table;
  for (std::sregex_iterator it(section.begin(), section.end(), row), stop; it != stop; ++it)
    table[std::stoi((*it)[1].str())] =
        std::regex_replace((*it)[2].str(), std::regex(R"(\\-)"), "-");
  return table;
}

void expectEveryNumberIn(const std::map<int, std::string>& table, const char* document) {
  std::set<int> numbers = namedNumbers();
  ASSERT_GE(numbers.size(), 20u) << "the constants of src/errors/errors.h were not found";
  for (int number : numbers) {
    SCOPED_TRACE(std::string(document) + ", error " + std::to_string(number));
    auto row = table.find(number);
    ASSERT_NE(row, table.end()) << "missing from the table";
    EXPECT_EQ(row->second, errorMessage(number));
  }
  for (const auto& [number, message] : table)
    EXPECT_TRUE(numbers.contains(number)) << document << " lists " << number << ", never raised";
}

TEST(ErrorTables, TheReadmeListsEveryNumberWithItsMessage) {
  expectEveryNumberIn(tableOf(sourceFile("README.md"), "\n## Errors\n", "\n## ",
                              std::regex(R"(\n\| (\d+) \| ([^|]+?) \|)")),
                      "README.md");
}

TEST(ErrorTables, TheManualPageListsEveryNumberWithItsMessage) {
  expectEveryNumberIn(tableOf(sourceFile("quillwand.1"), "\n.SH ERRORS\n", "\n.SH ",
                              std::regex(R"(\n\.TP\n\.B (\d+) ([^\n]+))")),
                      "quillwand.1");
}

}  // namespace
}  // namespace quill
