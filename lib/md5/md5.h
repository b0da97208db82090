#pragma once

#include <stddef.h>
#include <stdint.h>

// MD5 message digest (RFC 1321): the module digests the image tool writes and the test kernel
// checks. Freestanding, so that both the host tool and the target programs build it.
class Md5 {
 public:
  Md5();
  void update(const void* data, size_t size);
  // Ends the message and writes the digest as 32 lower-case hex digits and a NUL.
  void hex_digest(char out[33]);

 private:
  void transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t length_;
  uint8_t buffer_[64];
};
