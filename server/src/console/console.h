#pragma once

class Uart;

// The console: the one device that receives all output and supplies the reboot key.
// Null means no console: output is discarded as if written, and no key ever arrives.
void set_console(Uart* uart);
Uart* get_console();

// The low-level write behind standard output (fd 1) and standard error (fd 2).
// Each line feed reaches the device as carriage return and line feed.
long console_write(int fd, const char* buf, unsigned long count);

// Where keys come from instead of the console's own device, or null (the console's device).
// Firmware that polls the console's UART on its own, from a timer, takes each byte it finds
// there: while it runs, keys must come through the firmware, or the two race for every key.
void set_key_source(Uart* uart);

// Waits, polling, for one key; -1 at once when there is no console.
int console_getchar();
