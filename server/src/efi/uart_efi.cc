/*
 * Polls the firmware's keyboard and writes to its text console. char_avail() reads one character
 * ahead into pending_char; get_char() takes it from there and clears it, so the next call polls
 * again.
 */
#include "efi/uart_efi.h"

#include "efi/efi_headers.h"

Uart_efi uart_efi;

int Uart_efi::char_avail()
{
  while (!pending_char)
    {
      EFI_INPUT_KEY key;
      if (EFI_ERROR(ST->ConIn->ReadKeyStroke(ST->ConIn, &key)))
        {
          pending_char = 0;
          return false;
        }
      // A key with only a scan code carries no character: ask again.
      pending_char = key.UnicodeChar;
    }
  return true;
}

int Uart_efi::get_char(bool blocking)
{
  do
    if (char_avail())
      {
        int c = pending_char;
        pending_char = 0;
        return c;
      }
  while (blocking);
  return -1;
}

int Uart_efi::write(const char* s, unsigned long count, bool)
{
  for (unsigned long i = 0; i < count; ++i)
    {
      // The cast prevents sign extension where char is signed: byte 0xe9 becomes 0x00e9, not
      // 0xffe9.
      CHAR16 text[2] = {static_cast<unsigned char>(s[i]), 0};
      ST->ConOut->OutputString(ST->ConOut, text);
    }
  return static_cast<int>(count);
}
