/*
 * Turns a format string and its arguments into characters that leave one at a time through the
 * sink's callback, so no output buffer limits their number. vformat reads the flag, width,
 * precision and length of a conversion in that order, fetches the argument they call for and
 * leaves padding to put_number or put_string. format wraps its variadic arguments for vformat.
 */
#include "format.h"

#include <stdint.h>

namespace {

void put_number(Sink const& out, uint64_t value, unsigned base, bool negative, unsigned width,
                char pad) {
  // Twenty digits hold the largest value in base 10, 18446744073709551615; a base below 10 would
  // need a larger array.
  char digits[20];
  unsigned n = 0;
  // The body runs once even for 0, which therefore prints as "0".
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  unsigned length = n + (negative ? 1 : 0);
  // The sign precedes zeros but follows blanks: -42 in width 5 gives "-0042" or "  -42".
  if (negative && pad == '0') out.put(out.context, '-');
  for (; width > length; --width) out.put(out.context, pad);
  if (negative && pad != '0') out.put(out.context, '-');
  while (n > 0) out.put(out.context, digits[--n]);
}

void put_string(Sink const& out, const char* s, int precision, unsigned width) {
  if (s == nullptr) s = "(null)";
  unsigned length = 0;
  while (s[length] != '\0' && (precision < 0 || length < static_cast<unsigned>(precision)))
    ++length;
  for (; width > length; --width) out.put(out.context, ' ');
  for (unsigned i = 0; i < length; ++i) out.put(out.context, s[i]);
}

}  // namespace

void vformat(Sink const& out, const char* format, va_list args) {
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out.put(out.context, *f);
      continue;
    }
    ++f;
    char pad = ' ';
    if (*f == '0') {
      pad = '0';
      ++f;
    }
    unsigned width = 0;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + static_cast<unsigned>(*f - '0');
    int precision = -1;
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        precision = va_arg(args, int);
        ++f;
      } else {
        for (precision = 0; *f >= '0' && *f <= '9'; ++f) precision = precision * 10 + (*f - '0');
      }
    }
    bool wide = false;
    while (*f == 'l') {
      wide = true;
      ++f;
    }
    switch (*f) {
      case 'd':
      case 'i': {
        int64_t v = wide ? va_arg(args, long) : va_arg(args, int);
        // Negating as unsigned keeps INT64_MIN defined: its magnitude 2^63 does not fit int64_t.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        put_number(out, magnitude, 10, v < 0, width, pad);
        break;
      }
      case 'u':
      case 'x': {
        uint64_t v = wide ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        put_number(out, v, *f == 'u' ? 10 : 16, false, width, pad);
        break;
      }
      case 'c':
        out.put(out.context, static_cast<char>(va_arg(args, int)));
        break;
      case 's':
        put_string(out, va_arg(args, const char*), precision, width);
        break;
      case '%':
        out.put(out.context, '%');
        break;
      default:  // an unknown conversion is shown as it stands, so the mistake is visible
        out.put(out.context, '%');
        // Returning here keeps the loop's ++f from stepping past the terminator.
        if (*f == '\0') return;
        out.put(out.context, *f);
        break;
    }
  }
}

void format(Sink const& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(out, format, args);
  va_end(args);
}
