/*
 * Collects the RELA table's link-time address, size and entry size from the dynamic section, then
 * stores addend plus delta in the word that a relative relocation names.
 */
#include "relocate.h"

namespace {

enum : uint64_t { Dt_null = 0, Dt_rela = 7, Dt_relasz = 8, Dt_relaent = 9 };
constexpr uint32_t R_aarch64_relative = 1027;

}  // namespace

bool apply_relocations(uint64_t delta, const uint64_t* dynamic) {
  uint64_t table = 0, size = 0, entry_size = 24;
  for (const uint64_t* d = dynamic; d[0] != Dt_null; d += 2) {
    if (d[0] == Dt_rela)
      table = d[1];
    else if (d[0] == Dt_relasz)
      size = d[1];
    else if (d[0] == Dt_relaent)
      entry_size = d[1];
  }
  for (uint64_t offset = 0; table != 0 && offset + entry_size <= size; offset += entry_size) {
    const uint64_t* rela = reinterpret_cast<const uint64_t*>(table + delta + offset);
    // The low 32 bits of the second word are the relocation type.
    if (static_cast<uint32_t>(rela[1]) != R_aarch64_relative) return false;
    *reinterpret_cast<uint64_t*>(rela[0] + delta) = rela[2] + delta;
  }
  return true;
}
