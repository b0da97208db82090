/*
 * Extends one PCR with the command line, then with each module's contents and command line in
 * turn. The descriptions are formatted into the single static event buffer, from which measure()
 * takes its text, so each snprintf has to come before its measure() call. Without the TCG2
 * protocol nothing is measured and the boot goes on; a measurement that fails stops it.
 */
#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "efi/efi.h"
#include "efi/efi_tcg2.h"
#include "efi/measured_boot.h"
#include "modules/boot_image.h"
#include "util/cmdline.h"
#include "util/loader_options.h"

namespace {

constexpr unsigned description_room = measured_description_room;

// The structure already counts one byte of text, hence the - 1: 18 fixed bytes and 256 of
// description make 274.
alignas(8) unsigned char event_buffer[sizeof(Efi_tcg2_event) - 1 + description_room];

Efi_tcg2_event* event() { return reinterpret_cast<Efi_tcg2_event*>(event_buffer); }
// Where the next event's description is written.
char* description() { return reinterpret_cast<char*>(event()->event); }

// Extends the PCR with the digest of the data and logs the event with the description written
// last into `description()`.
void measure(Efi_tcg2_protocol* tpm, const void* data, unsigned long long length)
{
  Efi_tcg2_event* e = event();
  // The size leaves out the terminating NUL: "quillmark command line" has 22 characters, which
  // gives 18 + 22 = 40.
  unsigned text = static_cast<unsigned>(strnlen(description(), description_room));
  e->size = static_cast<UINT32>(sizeof(Efi_tcg2_event) - 1 + text);
  e->header.header_size = sizeof(Efi_tcg2_event_header);
  e->header.header_version = 1;
  e->header.pcr_index = measured_boot_pcr;
  e->header.event_type = tcg_ev_ipl;
  // UEFI boot services run with memory mapped one to one, so the pointer's value is the physical
  // address asked for.
  EFI_STATUS status = tpm->hash_log_extend_event(tpm, 0, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(data), length, e);
  if (EFI_ERROR(status))
    panic("Measured boot: the firmware could not measure \"%.*s\" into PCR %u (status 0x%llx); "
          "a boot with a hole in its measurements is refused",
          static_cast<int>(text), description(), measured_boot_pcr, static_cast<unsigned long long>(status));
}

} // namespace

void Efi::measure_boot_image()
{
  EFI_GUID guid = QM_EFI_TCG2_PROTOCOL_GUID;
  Efi_tcg2_protocol* tpm;
  const char* cmdline = loader_cmdline();
  // Start-up silences the console for "-noserial" only after this; its report keeps silent too.
  bool report = !find_option(cmdline, Loader_option_name::noserial);
  if (EFI_ERROR(LibLocateProtocol(&guid, reinterpret_cast<void**>(&tpm))))
    {
      if (report)
        printf("  No TPM: the boot image is not measured\n");
      return;
    }
  unsigned count = num_mod_infos();
  if (report)
    printf("  Measuring the command line and %u modules into PCR %u\n", count, measured_boot_pcr);
  snprintf(description(), description_room, MEASURED_CMDLINE_EVENT);
  measure(tpm, cmdline, strlen(cmdline));
  // An extend hashes the PCR's old value together with the new digest, so another order of the
  // same events would end in another value.
  for (unsigned i = 0; i < count; ++i)
    {
      const unsigned char* record = mod_info(i);
      const char* name = mod_info_name(record);
      const char* args = mod_info_cmdline(record);
      snprintf(description(), description_room, MEASURED_MODULE_EVENT, i, name);
      measure(tpm, mod_info_target(record, Mod_info_field::start_offset), mod_info_size(record));
      snprintf(description(), description_room, MEASURED_MODULE_CMDLINE_EVENT, i, name);
      measure(tpm, args, strlen(args));
    }
}
