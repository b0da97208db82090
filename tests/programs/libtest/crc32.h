#pragma once

#include <stdint.h>

// The CRC-32 of zlib (reflected polynomial 0x04c11db7, all ones in and out), which the ARMv8
// CRC32 instructions compute eight bytes at a time: the test kernel's check of every module byte
// at a small part of what MD5 costs the emulated CPU. `crc` continues an earlier result.
uint32_t crc32(const uint8_t* data, uint64_t size, uint32_t crc = 0);
