#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Input files as the image tool reads them. Every failure names the file and the system's
// reason ("cannot read 'x': No such file or directory").

// The system's reason for the last failed call.
std::string system_reason();

// Bytes read at offsets, with a name for messages: a file, or bytes already in memory.
class Byte_source
{
public:
  virtual ~Byte_source() = default;
  virtual const std::string& path() const = 0;
  virtual std::uint64_t size() const = 0;
  // Exactly `size` bytes at `offset`, or refused as cut off.
  virtual void read_at(std::uint64_t offset, void* to, std::size_t size) const = 0;
  // The same bytes where they can be read until the next call with `scratch`: where the source
  // holds them, or read into `scratch` (grown to hold them). Refused as read_at refuses.
  virtual const unsigned char* bytes_at(std::uint64_t offset, std::size_t size,
                                        std::vector<unsigned char>& scratch) const;
};

// Bytes in memory under a file's name; they must outlive the source.
class Memory_bytes : public Byte_source
{
public:
  Memory_bytes(const std::string& path, const unsigned char* bytes, std::size_t size)
    : name(path), data(bytes), length(size)
  {
  }
  const std::string& path() const override { return name; }
  std::uint64_t size() const override { return length; }
  void read_at(std::uint64_t offset, void* to, std::size_t size) const override;
  // Where the bytes lie, without a copy.
  const unsigned char* bytes_at(std::uint64_t offset, std::size_t size,
                                std::vector<unsigned char>& scratch) const override;

private:
  // The bytes' address, refused as cut off past the end.
  const unsigned char* checked(std::uint64_t offset, std::size_t size) const;

  std::string name;
  const unsigned char* data;
  std::size_t length;
};

// An open regular file, read in pieces. Refuses a directory, a FIFO, a device or a socket
// before reading a byte: opened without waiting, so that a FIFO with no writer cannot hang.
class Input_file : public Byte_source
{
public:
  explicit Input_file(const std::string& path);
  ~Input_file() override;
  Input_file(const Input_file&) = delete;
  Input_file& operator=(const Input_file&) = delete;

  const std::string& path() const override { return name; }
  std::uint64_t size() const override { return file_size; }
  // Up to `size` bytes from the current position; 0 at the end.
  std::size_t read(void* to, std::size_t size);
  void read_at(std::uint64_t offset, void* to, std::size_t size) const override;
  std::vector<unsigned char> read_all();
  int descriptor() const { return fd; }

private:
  std::string name;
  int fd = -1;
  std::uint64_t file_size = 0;
};

std::vector<unsigned char> read_file(const std::string& path);

// Whether a file opens as an Input_file, asked without an exception: its size, or the message
// Input_file's refusal carries (empty when it opens).
struct Input_check
{
  std::uint64_t size = 0;
  std::string refusal;
};
Input_check check_input(const std::string& path);

// The piece size of streamed copies and digests: large enough for the system's pace, small
// enough that a build or a listing needs a few MiB whatever the modules' sizes.
constexpr std::size_t stream_chunk = std::size_t{1} << 17;
