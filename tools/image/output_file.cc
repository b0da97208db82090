/*
 * Collects output in a buffer and writes it to a descriptor in pieces of `stream_chunk` bytes. For
 * a regular or new file the descriptor belongs to a temporary file beside the target, and a
 * non-empty `temporary` marks this case throughout. `commit` must come last: it flushes, closes
 * and renames, and without it the destructor drops what is still buffered and removes the
 * temporary file.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "file_io.h"

namespace {

std::string folder_of(const std::string& path)
{
  // "out/image" gives "out", "/image" gives "/" and "image" gives ".".
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path ends at after its links; the path itself when it names nothing yet.
std::string resolved(const std::string& path)
{
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

// The permissions a new file gets: the usual ones under the process's umask.
mode_t new_file_mode()
{
  // The umask can be read only by setting it, so the second call puts the old one back. With umask
  // 022 a new file gets 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

Output_file::Output_file(const std::string& path) : name(path)
{
  buffer.reserve(stream_chunk);
  if (path == standard_output)
    {
      name = "standard output";
      // A duplicate, so that closing `fd` leaves the process's own standard output open.
      fd = dup(STDOUT_FILENO);
      if (fd < 0)
        fail();
      return;
    }
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    fail();
  // `stat` follows links and `lstat` does not: when only `lstat` succeeds, the path is a dangling
  // link. The rename would replace that link itself.
  struct stat link;
  if (!exists && lstat(path.c_str(), &link) == 0)
    throw std::runtime_error("cannot write '" + path + "': a symbolic link to a file that does not exist");
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
    {
      fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0)
        fail();
    }
  else if (exists && !S_ISREG(st.st_mode))
    throw std::runtime_error("cannot write '" + path + "': " +
                             (S_ISDIR(st.st_mode) ? "it is a directory" : "it is neither a file, a character device nor a FIFO"));
  else
    {
      // A rename works only within one file system, hence the temporary file in the folder of the
      // resolved target. Resolving first keeps a link in place and replaces the file behind it.
      target = resolved(path);
      std::string pattern = folder_of(target) + "/.quillmark-image-XXXXXX";
      std::vector<char> name_buffer(pattern.begin(), pattern.end());
      name_buffer.push_back('\0');
      // `mkstemp` writes the final name into the buffer and creates the file with mode 0600, so
      // the mode is set below. `fchmod` does not apply the umask, which is why `new_file_mode`
      // does.
      fd = mkstemp(name_buffer.data());
      if (fd < 0)
        fail();
      temporary = name_buffer.data();
      // An existing image keeps its permissions; a new one gets the usual ones.
      if (fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode()) != 0)
        fail();
    }
}

Output_file::~Output_file()
{
  if (fd >= 0)
    close(fd);
  if (!temporary.empty())
    unlink(temporary.c_str());
}

void Output_file::fail() const { throw std::runtime_error("cannot write '" + name + "': " + system_reason()); }

void Output_file::write_out(const unsigned char* p, std::size_t size)
{
  while (size > 0)
    {
      ssize_t n = ::write(fd, p, size);
      if (n < 0 && errno == EINTR)
        continue;
      // Zero counts as a failure too, as retrying it could loop forever; a short write just goes
      // round again.
      if (n <= 0)
        fail();
      p += n;
      size -= static_cast<std::size_t>(n);
    }
}

void Output_file::flush()
{
  write_out(buffer.data(), buffer.size());
  buffer.clear();
}

void Output_file::write(const void* data, std::size_t size)
{
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Counts bytes as accepted, including those still in the buffer.
  position += size;
  // Whole pieces go out as they are, without a copy through the buffer.
  if (buffer.empty() && size >= stream_chunk)
    return write_out(p, size);
  while (size > 0)
    {
      // A full buffer is flushed at once, so there is room here and `n` is at least 1.
      std::size_t n = std::min(size, stream_chunk - buffer.size());
      buffer.insert(buffer.end(), p, p + n);
      p += n;
      size -= n;
      if (buffer.size() == stream_chunk)
        flush();
    }
}

std::uint64_t Output_file::copy(Input_file& in)
{
  // The kernel copy bypasses the buffer, so earlier bytes must reach the descriptor first.
  flush();
  std::uint64_t total = 0;
  // Where the kernel cannot copy between these two (a device, a FIFO, two file systems that
  // do not allow it), the bytes come through a buffer.
  bool in_kernel = !temporary.empty();
  while (in_kernel)
    {
      // With null offsets both descriptors' own positions advance, so the fallback below resumes
      // exactly where the kernel copy stopped.
      ssize_t n = copy_file_range(in.descriptor(), nullptr, fd, nullptr, stream_chunk, 0);
      if (n == 0)
        {
          position += total;
          return total;
        }
      if (n > 0)
        total += static_cast<std::uint64_t>(n);
      else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        in_kernel = false;
      else if (errno != EINTR)
        fail();
    }
  // Adds only what the kernel copied; `write` counts the remaining bytes itself.
  position += total;
  std::vector<unsigned char> piece(stream_chunk);
  for (std::size_t n; (n = in.read(piece.data(), piece.size())) > 0; total += n)
    write(piece.data(), n);
  return total;
}

void Output_file::write_zeroes(std::uint64_t count)
{
  static const unsigned char zeroes[4096] = {};
  // 10000 zeroes go out as 4096, 4096 and 1808.
  while (count > 0)
    {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeroes));
      write(zeroes, n);
      count -= n;
    }
}

void Output_file::commit()
{
  flush();
  int descriptor = fd;
  // Cleared before the close, so that the destructor does not close the descriptor again if `fail`
  // throws. `temporary` is still set then, and the destructor removes the file.
  fd = -1;
  if (close(descriptor) != 0)
    fail();
  if (temporary.empty())
    return;
  if (rename(temporary.c_str(), target.c_str()) != 0)
    fail();
  temporary.clear();
}

bool same_file(const std::string& a, const std::string& b)
{
  // Inode numbers are unique only within a device, so both numbers must match.
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
