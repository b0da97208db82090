#pragma once

#include <stddef.h>
#include <stdint.h>

// SHA-256 (FIPS 180-4): the digest a TPM's sha256 bank extends with, for the image tool's
// prediction of the measured boot and the fake firmware's TPM.
class Sha256 {
 public:
  static constexpr size_t digest_size = 32;

  Sha256();
  void update(const void* data, size_t size);
  // Ends the message and writes the 32-byte digest.
  void digest(uint8_t out[digest_size]);

 private:
  void transform(const uint8_t block[64]);

  uint32_t state_[8];
  uint64_t length_;
  uint8_t buffer_[64];
};
