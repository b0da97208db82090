#pragma once

#include "efi/efi_headers.h"

// The firmware's TPM 2.0 interface (EFI_TCG2_PROTOCOL of the TCG EFI Protocol Specification),
// which the firmware library does not declare. The loader calls HashLogExtendEvent alone; the
// other entries keep their places in the table.
#define QM_EFI_TCG2_PROTOCOL_GUID \
  { 0x607f766c, 0x7455, 0x42be, { 0x93, 0x0b, 0xe4, 0xd7, 0x6d, 0xb2, 0x72, 0x0f } }

// The event type of measurements a boot loader makes of what it loads and is told.
constexpr UINT32 tcg_ev_ipl = 0x0000000d;

#pragma pack(push, 1)
struct Efi_tcg2_event_header
{
  UINT32 header_size;    // 0: the size of this header, 14
  UINT16 header_version; // 4: 1
  UINT32 pcr_index;      // 6
  UINT32 event_type;     // 10
};

struct Efi_tcg2_event
{
  UINT32 size; // 0: the whole event with its description
  Efi_tcg2_event_header header; // 4
  UINT8 event[1]; // 18: the description the event log keeps
};
#pragma pack(pop)
static_assert(sizeof(Efi_tcg2_event_header) == 14 && sizeof(Efi_tcg2_event) == 19,
              "the TCG2 event is packed as the firmware reads it");

struct Efi_tcg2_protocol;
typedef EFI_STATUS(EFIAPI* Efi_tcg2_hash_log_extend_event)(Efi_tcg2_protocol* self, UINT64 flags,
                                                           EFI_PHYSICAL_ADDRESS data, UINT64 length,
                                                           Efi_tcg2_event* event);
struct Efi_tcg2_protocol
{
  void* get_capability;
  void* get_event_log;
  Efi_tcg2_hash_log_extend_event hash_log_extend_event;
  void* submit_command;
  void* get_active_pcr_banks;
  void* set_active_pcr_banks;
  void* get_result_of_set_active_pcr_banks;
};
