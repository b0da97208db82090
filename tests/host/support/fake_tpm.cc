/*
 * Measures data into a simulated TPM: the constructor installs the one protocol function, which
 * reaches its state through the global fake_firmware, so only the instance held there accepts
 * calls.
 */
#include "fake_tpm.h"

#include "fake_firmware.h"
#include "sha256/sha256.h"

namespace {

Fake_tpm::Digest sha256(const void* data, size_t size)
{
  Sha256 h;
  h.update(data, size);
  Fake_tpm::Digest d;
  h.digest(d.data());
  return d;
}

EFI_STATUS EFIAPI hash_log_extend_event(Efi_tcg2_protocol* self, UINT64, EFI_PHYSICAL_ADDRESS data,
                                        UINT64 length, Efi_tcg2_event* event)
{
  Fake_tpm& tpm = *fake_firmware->tpm;
  if (self != &tpm.protocol || !event || event->header.pcr_index >= tpm.pcrs.size())
    return EFI_INVALID_PARAMETER;
  // A refused call logs nothing, so later calls fail too; with fail_at 2, the third event is the
  // first refused.
  if (tpm.events.size() >= tpm.fail_at)
    return tpm.fail_status;
  // The simulated machine's physical addresses are the host's.
  Fake_tpm::Digest digest = sha256(reinterpret_cast<const void*>(data), length);
  Fake_tpm::Digest& pcr = tpm.pcrs[event->header.pcr_index];
  // The old PCR value goes first and the digest second, so the order of events shapes the result.
  unsigned char both[64];
  std::copy(pcr.begin(), pcr.end(), both);
  std::copy(digest.begin(), digest.end(), both + 32);
  pcr = sha256(both, sizeof both);
  size_t text = event->size - (sizeof(Efi_tcg2_event) - 1);
  tpm.events.push_back({event->header.pcr_index, event->header.event_type, event->header.header_size,
                        std::string(reinterpret_cast<const char*>(event->event), text), digest});
  return EFI_SUCCESS;
}

} // namespace

Fake_tpm::Fake_tpm() { protocol.hash_log_extend_event = hash_log_extend_event; }
