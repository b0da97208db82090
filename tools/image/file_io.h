#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Input files as the image tool reads them. Every failure names the file and the system's
// reason ("cannot read 'x': No such file or directory").

// The system's reason for the last failed call.
std::string system_reason();

// An open regular file, read in pieces. Refuses a directory, a FIFO, a device or a socket
// before reading a byte: opened without waiting, so that a FIFO with no writer cannot hang.
class Input_file
{
public:
  explicit Input_file(const std::string& path);
  ~Input_file();
  Input_file(const Input_file&) = delete;
  Input_file& operator=(const Input_file&) = delete;

  const std::string& path() const { return name; }
  std::uint64_t size() const { return file_size; }
  // Up to `size` bytes from the current position; 0 at the end.
  std::size_t read(void* to, std::size_t size);
  // Exactly `size` bytes at `offset`, or refused as cut off.
  void read_at(std::uint64_t offset, void* to, std::size_t size) const;
  std::vector<unsigned char> read_all();
  int descriptor() const { return fd; }

private:
  std::string name;
  int fd = -1;
  std::uint64_t file_size = 0;
};

std::vector<unsigned char> read_file(const std::string& path);

// The piece size of streamed copies and digests: large enough for the system's pace, small
// enough that a build or a listing needs a few MiB whatever the modules' sizes.
constexpr std::size_t stream_chunk = std::size_t{1} << 17;
