#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Input_file;

// Where a built image goes, so that no failure harms the user's files. A new name, a regular
// file or a symbolic link to one is written to a temporary file in the target's folder and
// renamed over the target at the end: a failure leaves the old file as it was and no partial
// one, and a link keeps pointing at its (new) target. A character device or a FIFO (a
// terminal, /dev/null, a pipe) is written through. Anything else (a directory, a block device,
// a socket) is refused, and so is a link to nothing (which file the user meant is not clear).
// Every failure names the file and the system's reason. The path "-" is standard output,
// written through.
class Output_file
{
public:
  explicit Output_file(const std::string& path);
  // Removes the temporary file unless `commit` ran.
  ~Output_file();
  Output_file(const Output_file&) = delete;
  Output_file& operator=(const Output_file&) = delete;

  void write(const void* data, std::size_t size);
  void write_zeroes(std::uint64_t count);
  std::uint64_t written() const { return position; }
  // Appends the rest of `in`, to its end; returns the bytes copied. Into a file the kernel
  // copies them itself, without a pass through this process.
  std::uint64_t copy(Input_file& in);
  // Everything written: the file takes the target's place.
  void commit();

private:
  void flush();
  void write_out(const unsigned char* p, std::size_t size);
  [[noreturn]] void fail() const;

  std::string name;
  std::string target;    // the file the rename replaces; empty when written through
  std::string temporary; // empty when written through
  int fd = -1;
  std::vector<unsigned char> buffer;
  std::uint64_t position = 0;
};

// The output path that names standard output.
constexpr const char standard_output[] = "-";

// Whether two paths name one file (after links); false when either does not exist.
bool same_file(const std::string& a, const std::string& b);
