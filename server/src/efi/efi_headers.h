#pragma once

// The firmware library's headers, which are C.
extern "C" {
#include <efi.h>
#include <efilib.h>
}

// The firmware's text functions take mutable UTF-16; the loader's texts are literals.
inline CHAR16* efi_text(const char16_t* text)
{
  return reinterpret_cast<CHAR16*>(const_cast<char16_t*>(text));
}
