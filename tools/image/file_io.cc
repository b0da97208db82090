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

} // namespace

Input_file::Input_file(const std::string& path) : name(path)
{
  fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot read '" + path + "': " + system_reason());
  struct stat st;
  if (fstat(fd, &st) != 0)
    {
      std::string reason = system_reason();
      close(fd);
      throw std::runtime_error("cannot read '" + path + "': " + reason);
    }
  if (!S_ISREG(st.st_mode))
    {
      close(fd);
      throw std::runtime_error("cannot read '" + path + "': it is " + kind_of(st.st_mode) + ", not a file");
    }
  file_size = static_cast<std::uint64_t>(st.st_size);
}

Input_file::~Input_file() { close(fd); }

std::size_t Input_file::read(void* to, std::size_t size)
{
  for (;;)
    {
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

void Memory_bytes::read_at(std::uint64_t offset, void* to, std::size_t size) const
{
  if (offset > length || size > length - offset)
    throw std::runtime_error("'" + name + "' is cut off");
  if (size)
    std::memcpy(to, data + offset, size);
}

std::vector<unsigned char> Input_file::read_all()
{
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file_size));
  read_at(0, bytes.data(), bytes.size());
  return bytes;
}

std::vector<unsigned char> read_file(const std::string& path) { return Input_file(path).read_all(); }
