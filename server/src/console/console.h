#pragma once

class Uart;

// The console: the one device that receives all output and supplies the reboot key.
// Null means no console: output is discarded as if written, and no key ever arrives.
void set_console(Uart* uart);
Uart* get_console();

// The low-level write behind standard output (fd 1) and standard error (fd 2).
// Each line feed reaches the device as carriage return and line feed.
long console_write(int fd, const char* buf, unsigned long count);

// Waits, polling, for one key; -1 at once when there is no console.
int console_getchar();
