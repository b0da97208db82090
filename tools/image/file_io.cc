/*
 * Opens regular files for reading and serves their bytes, either in sequence or at given offsets,
 * and serves bytes already in memory through the same interface. Opening goes through one helper
 * that reports failure as a message, so that the Input_file constructor can throw it and
 * check_input can return it. Sequential reads move the descriptor's position, while reads at
 * offsets leave it alone, so the two can be mixed on one object.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string system_reason() { return std::strerror(errno); }

namespace {

const char* kind_of(mode_t mode)
{
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

// The descriptor of `path` opened for reading, or -1 with the refusal's message in `refusal`.
int open_input(const std::string& path, std::uint64_t& size, std::string& refusal)
{
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    {
      refusal = "cannot read '" + path + "': " + system_reason();
      return -1;
    }
  struct stat st;
  if (fstat(fd, &st) != 0)
    {
      // The message is built before close(), which may overwrite errno.
      refusal = "cannot read '" + path + "': " + system_reason();
      close(fd);
      return -1;
    }
  if (!S_ISREG(st.st_mode))
    {
      close(fd);
      refusal = "cannot read '" + path + "': it is " + kind_of(st.st_mode) + ", not a file";
      return -1;
    }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

} // namespace

Input_file::Input_file(const std::string& path) : name(path)
{
  std::string refusal;
  // If this fails, the constructor throws and the destructor does not run, so close() is never
  // called with -1.
  fd = open_input(path, file_size, refusal);
  if (fd < 0)
    throw std::runtime_error(refusal);
}

Input_file::~Input_file() { close(fd); }

std::size_t Input_file::read(void* to, std::size_t size)
{
  for (;;)
    {
      // A read cut short by a signal before any byte arrived is repeated; a short count is
      // returned as it is, so callers loop until 0.
      ssize_t n = ::read(fd, to, size);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR)
        throw std::runtime_error("cannot read '" + name + "': " + system_reason());
    }
}

void Input_file::read_at(std::uint64_t offset, void* to, std::size_t size) const
{
  unsigned char* p = static_cast<unsigned char*>(to);
  // pread may deliver less than asked: with 10 bytes wanted at offset 100 and 4 delivered, the
  // next round asks for 6 at 104. A size of 0 succeeds without a read, whatever the offset.
  while (size > 0)
    {
      ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw std::runtime_error("cannot read '" + name + "': " + system_reason());
      if (n == 0)
        throw std::runtime_error("'" + name + "' is cut off");
      p += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
}

const unsigned char* Byte_source::bytes_at(std::uint64_t offset, std::size_t size,
                                           std::vector<unsigned char>& scratch) const
{
  // The buffer grows but never shrinks, so it may be longer than `size`; only the first `size`
  // bytes belong to this read.
  if (scratch.size() < size)
    {
      // Nothing of the last read is kept: no copy of it on the way.
      scratch.clear();
      scratch.resize(size);
    }
  read_at(offset, scratch.data(), size);
  return scratch.data();
}

const unsigned char* Memory_bytes::checked(std::uint64_t offset, std::size_t size) const
{
  // Comparing `offset` first keeps the subtraction from wrapping, as the sum offset + size could.
  // With length 10 and offset 8, size 2 passes and size 3 is refused.
  if (offset > length || size > length - offset)
    throw std::runtime_error("'" + name + "' is cut off");
  return data + offset;
}

void Memory_bytes::read_at(std::uint64_t offset, void* to, std::size_t size) const
{
  const unsigned char* from = checked(offset, size);
  // memcpy must not be given a null pointer even for 0 bytes, and an empty source may have one.
  if (size)
    std::memcpy(to, from, size);
}

const unsigned char* Memory_bytes::bytes_at(std::uint64_t offset, std::size_t size, std::vector<unsigned char>&) const
{
  return checked(offset, size);
}

std::vector<unsigned char> Input_file::read_all()
{
  // The size is the one found at opening: a file that has shrunk since is refused as cut off, and
  // bytes added since are not read.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file_size));
  read_at(0, bytes.data(), bytes.size());
  return bytes;
}

std::vector<unsigned char> read_file(const std::string& path) { return Input_file(path).read_all(); }

Input_check check_input(const std::string& path)
{
  Input_check check;
  int fd = open_input(path, check.size, check.refusal);
  if (fd >= 0)
    close(fd);
  return check;
}
