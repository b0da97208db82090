// The C library's standard streams on the target: standard output line-buffered with a
// 256-byte buffer, standard error unbuffered, both ending in the console.
#include <stdio.h>

// The buffered-stream header of the C library lacks C++ guards.
extern "C" {
#include <stdio-bufio.h>
}

#include "console/console.h"

static ssize_t write_console(int fd, const void* buf, size_t count)
{
  return console_write(fd, static_cast<const char*>(buf), count);
}

static ssize_t read_nothing(int, void*, size_t) { return 0; }
static __off_t seek_nothing(int, __off_t, int) { return -1; }
static int close_nothing(int) { return 0; }

static char stdout_buffer[256];
static struct __file_bufio stdout_file = FDEV_SETUP_BUFIO(
  1, stdout_buffer, sizeof(stdout_buffer), read_nothing, write_console, seek_nothing,
  close_nothing, __SWR, __BLBF);

static int put_stderr(char c, FILE*)
{
  write_console(2, &c, 1);
  return static_cast<unsigned char>(c);
}

static FILE stderr_file = FDEV_SETUP_STREAM(put_stderr, nullptr, nullptr, _FDEV_SETUP_WRITE);

// The buffered stream begins with its FILE.
FILE* const stdout = reinterpret_cast<FILE*>(&stdout_file);
FILE* const stderr = &stderr_file;
FILE* const stdin = nullptr;
