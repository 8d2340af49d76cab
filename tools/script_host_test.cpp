/*
 * Tests RequestLines by writing each input to a temporary file, rewinding it and collecting every
 * Next result with its line until kEnd. The table checks three things: lines at the bound are
 * returned, a line longer than the bound gives kTooLong with an empty line, and reading then
 * resumes at the following line.
 */
#include "tools/script_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orrery::tools {
namespace {

using Result = RequestLines::Result;

// Lines reads every line of `input` with a bound of `limit`.
std::vector<std::pair<Result, std::string>> Lines(const std::string& input, size_t limit) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  const int fd = fileno(file);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // The write left the shared offset at the end of the file, so without this rewind the reader
  // would find no input at all.
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  RequestLines lines(fd, limit);
  std::vector<std::pair<Result, std::string>> out;
  std::string line;
  // Only kEnd stops the loop, so kTooLong results are recorded alongside ordinary lines.
  for (Result got = lines.Next(line); got != Result::kEnd; got = lines.Next(line)) {
    out.emplace_back(got, line);
  }
  std::fclose(file);
  return out;
}

TEST(RequestLinesTest, LongLinesAreSkippedWhole) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::pair<Result, std::string>> lines;
  };
  // The bound is 8: this 8-byte line is still accepted, while the 9-byte `over` is one past it.
  const std::string at_bound(8, 'a');
  const std::string over(9, 'b');
  // Longer than the reader's own piece, so that the skipping spans reads.
  const std::string far_over(200000, 'c');
  const Row rows[] = {
      {"nothing", "", {}},
      {"lines and an empty one",
       "x\n\ny\n",
       {{Result::kLine, "x"}, {Result::kLine, ""}, {Result::kLine, "y"}}},
      {"a last line without its feed", "x\ny", {{Result::kLine, "x"}, {Result::kLine, "y"}}},
      {"a line at the bound", at_bound + "\n", {{Result::kLine, at_bound}}},
      {"a line one past the bound",
       over + "\nnext\n",
       {{Result::kTooLong, ""}, {Result::kLine, "next"}}},
      {"a line far past the bound",
       "first\n" + far_over + "\nnext\n",
       {{Result::kLine, "first"}, {Result::kTooLong, ""}, {Result::kLine, "next"}}},
      {"a last line past the bound", "x\n" + over, {{Result::kLine, "x"}, {Result::kTooLong, ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Lines(row.input, at_bound.size()), row.lines);
  }
}

}  // namespace
}  // namespace orrery::tools
