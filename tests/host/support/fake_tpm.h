#pragma once

#include <array>
#include <string>
#include <vector>

#include "efi/efi_tcg2.h"

// The firmware's TPM 2.0 protocol with a sha256 bank: HashLogExtendEvent hashes the data,
// extends the PCR as a TPM does and logs the event. From event number `fail_at` on (counted
// from 0) it answers `fail_status` instead and changes nothing.
struct Fake_tpm
{
  using Digest = std::array<unsigned char, 32>;
  struct Event
  {
    unsigned pcr;
    unsigned type;
    unsigned header_size;
    std::string description;
    Digest digest;
  };

  Fake_tpm();

  Efi_tcg2_protocol protocol{};
  std::array<Digest, 24> pcrs{};
  std::vector<Event> events;
  unsigned fail_at = ~0u;
  EFI_STATUS fail_status = EFI_DEVICE_ERROR;
};
