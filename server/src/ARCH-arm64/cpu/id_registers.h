#pragma once

// The processor identification registers every KIP receives: X(name, system register as the
// `mrs` instruction names it, offset of its slot from the KIP's first byte). Two are encoded by
// number, because older assemblers do not know their names. The KIP slots at 0x220, 0x290,
// 0x298, 0x2a0 and 0x2e0 are not in the table: they keep what the kernel image holds.
#define QM_ID_REGISTERS(X)                                                                       \
  X(midr, "midr_el1", 0x1f8)                                                                     \
  X(mpidr, "mpidr_el1", 0x200)                                                                   \
  X(revidr, "revidr_el1", 0x208)                                                                 \
  X(id_pfr0, "id_pfr0_el1", 0x210)                                                               \
  X(id_pfr1, "id_pfr1_el1", 0x218)                                                               \
  X(id_dfr0, "id_dfr0_el1", 0x228)                                                               \
  X(id_afr0, "id_afr0_el1", 0x230)                                                               \
  X(id_mmfr0, "id_mmfr0_el1", 0x238)                                                             \
  X(id_mmfr1, "id_mmfr1_el1", 0x240)                                                             \
  X(id_mmfr2, "id_mmfr2_el1", 0x248)                                                             \
  X(id_mmfr3, "id_mmfr3_el1", 0x250)                                                             \
  X(id_isar0, "id_isar0_el1", 0x258)                                                             \
  X(id_isar1, "id_isar1_el1", 0x260)                                                             \
  X(id_isar2, "id_isar2_el1", 0x268)                                                             \
  X(id_isar3, "id_isar3_el1", 0x270)                                                             \
  X(id_isar4, "id_isar4_el1", 0x278)                                                             \
  X(id_isar5, "id_isar5_el1", 0x280)                                                             \
  X(id_isar6, "s3_0_c0_c2_7", 0x288)                                                             \
  X(id_aa64dfr0, "id_aa64dfr0_el1", 0x2a8)                                                       \
  X(id_aa64dfr1, "id_aa64dfr1_el1", 0x2b0)                                                       \
  X(id_aa64isar0, "id_aa64isar0_el1", 0x2b8)                                                     \
  X(id_aa64isar1, "id_aa64isar1_el1", 0x2c0)                                                     \
  X(id_aa64isar2, "s3_0_c0_c6_2", 0x2c8)                                                         \
  X(id_aa64mmfr0, "id_aa64mmfr0_el1", 0x2d0)                                                     \
  X(id_aa64mmfr1, "id_aa64mmfr1_el1", 0x2d8)                                                     \
  X(id_aa64pfr0, "id_aa64pfr0_el1", 0x2e8)                                                       \
  X(id_aa64pfr1, "id_aa64pfr1_el1", 0x2f0)

enum class Id_register
{
#define QM_ID_REGISTER_NAME(name, sysreg, kip_offset) name,
  QM_ID_REGISTERS(QM_ID_REGISTER_NAME)
#undef QM_ID_REGISTER_NAME
};
