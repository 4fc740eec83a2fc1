// Helpers shared by the fuzz targets.
#ifndef KELDA_FUZZ_FUZZ_INPUT_H
#define KELDA_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <streambuf>
#include <string>
#include <vector>

// The input as a modifiable, NUL-terminated buffer, as the XML readers need it. An input with a
// NUL byte ends there, as a C string read from a file would.
inline std::vector<char> terminatedCopy(const std::uint8_t* data, std::size_t size) {
  std::vector<char> buffer(data, data + size);
  buffer.push_back('\0');
  return buffer;
}

// The input as a string, NUL bytes included.
inline std::string textOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Stops the run with a message when an invariant of the library does not hold, after calling
// details, which may print lines that explain the failure to standard error (scripts/fuzz shows
// them below the message); libFuzzer reports the abort as a crash and keeps the input.
template <typename Details>
void require(bool holds, const char* what, const Details& details) {
  if (holds) return;
  std::fprintf(stderr, "kelda fuzz invariant failed: %s\n", what);
  details();
  std::abort();
}

// The same without details.
inline void require(bool holds, const char* what) {
  require(holds, what, [] {});
}

// A stream buffer that discards everything, to keep the library's warnings out of the output.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

#endif
