#include "ARCH-arm64/platform_arm.h"

#include <assert.h>
#include <string.h>

#include "ARCH-arm64/cpu.h"
#include "fatal.h"
#include "kip_strings.h"
#include "vq_kernel_info.h"

namespace {
// Where each identification register goes in the KIP's id block (offsets from the KIP's first
// byte). The slots at 0x220, 0x290, 0x298, 0x2a0 and 0x2e0 keep what the kernel image holds.
struct Id_slot
{
  Id_register reg;
  unsigned kip_offset;
};

constexpr Id_slot id_slots[] = {
  {Id_register::midr, 0x1f8},         {Id_register::mpidr, 0x200},
  {Id_register::revidr, 0x208},       {Id_register::id_pfr0, 0x210},
  {Id_register::id_pfr1, 0x218},      {Id_register::id_dfr0, 0x228},
  {Id_register::id_afr0, 0x230},      {Id_register::id_mmfr0, 0x238},
  {Id_register::id_mmfr1, 0x240},     {Id_register::id_mmfr2, 0x248},
  {Id_register::id_mmfr3, 0x250},     {Id_register::id_isar0, 0x258},
  {Id_register::id_isar1, 0x260},     {Id_register::id_isar2, 0x268},
  {Id_register::id_isar3, 0x270},     {Id_register::id_isar4, 0x278},
  {Id_register::id_isar5, 0x280},     {Id_register::id_isar6, 0x288},
  {Id_register::id_aa64dfr0, 0x2a8},  {Id_register::id_aa64dfr1, 0x2b0},
  {Id_register::id_aa64isar0, 0x2b8}, {Id_register::id_aa64isar1, 0x2c0},
  {Id_register::id_aa64isar2, 0x2c8}, {Id_register::id_aa64mmfr0, 0x2d0},
  {Id_register::id_aa64mmfr1, 0x2d8}, {Id_register::id_aa64pfr0, 0x2e8},
  {Id_register::id_aa64pfr1, 0x2f0},
};

// CurrentEL holds the level in bits 2 and 3; bit 3 is set in EL2 and EL3.
constexpr unsigned long long current_el_2_or_3 = 1 << 3;
}

void Platform_arm::detect_kernel_type(vq_kernel_info_t* kip)
{
  Kip_strings strings(kip);
  for (char* feature = strings.features(); feature != strings.end(); feature = Kip_strings::next(feature))
    if (!strcmp(feature, "arm:hyp"))
      {
        kernel_type = EL_Support::EL2;
        return;
      }
  kernel_type = EL_Support::EL1;
}

void Platform_arm::setup_kernel_config(vq_kernel_info_t* kip)
{
  detect_kernel_type(kip);
  for (const Id_slot& slot : id_slots)
    kip->set_cpu_id_register(slot.kip_offset, read_id_register(slot.reg));

  assert(kernel_type != EL_Support::Unknown);
  if (kernel_type == EL_Support::EL1)
    return;
  // The loader never changes the exception level, so an EL2 kernel needs a loader in EL2.
  if (!(read_current_el() & current_el_2_or_3))
    panic("Kernel requires EL2 (virtualization) but running in EL1.");
}
