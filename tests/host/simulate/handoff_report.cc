/*
 * Prints as text what the loader leaves for the kernel, read back from the structures in simulated
 * memory. The entry point at the end goes through the nodes, printing the info page and then the
 * options record of each, follows with the module block once, and closes with the region list.
 * Physical addresses in the module block become host pointers through the machine before they are
 * read, while the node records arrive as usable pointers. The region list comes from the global
 * memory manager, which must still exist when the report is made.
 */
#include "handoff_report.h"

#include <cstring>
#include <string>

#include "handoff/kernel_option_table.h"
#include "handoff/kernel_options.h"
#include "handoff/kip_memory_descriptor.h"
#include "handoff/kip_strings.h"
#include "handoff/vq_kernel_info.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/mbi.h"
#include "platform/platform.h"
#include "util/le_bytes.h"

namespace {

// Divides by 1024 until the value drops below 1024 or the units run out, so 1536 gives "1.5 KiB"
// and anything huge stays in TiB. Below 1 KiB the exact byte count is printed.
std::string size_text(unsigned long long bytes)
{
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  unsigned unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof *units)
    {
      value /= 1024;
      ++unit;
    }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

const char* descriptor_type(unsigned type)
{
  switch (type)
    {
    case Kip_memory_descriptor::Ram: return "RAM";
    case Kip_memory_descriptor::Kernel: return "kernel";
    case Kip_memory_descriptor::Veltor: return "root pager";
    case Kip_memory_descriptor::Info: return "info";
    case Kip_memory_descriptor::Root: return "root task";
    case Kip_memory_descriptor::Arch: return "arch";
    default: return "?";
    }
}

// The enum value is the index, so the names must stay in the numeric order of Type. A value past
// the table gives "?".
const char* region_type(Type type)
{
  static const char* const names[] = {"gap", "kernel", "root pager", "boot", "root task", "arch", "RAM", "info"};
  return type < sizeof names / sizeof *names ? names[type] : "?";
}

// The whole flags word is the index, not a masked part of it, so any additional high bit turns the
// result into "type?".
const char* module_type(unsigned long long flags)
{
  static const char* const names[] = {"module", "kernel", "root pager", "root task"};
  return flags < sizeof names / sizeof *names ? names[flags] : "type?";
}

// A string the loader wrote into simulated RAM at a physical address, at most `limit` bytes.
std::string string_at(const Sim_machine& machine, unsigned long long phys, unsigned long long limit = 4096)
{
  if (!phys)
    return "";
  std::string s;
  // The limit counts bytes from the start, which ends the walk even when no terminator turns up.
  for (unsigned long long a = phys; a - phys < limit; ++a)
    {
      char c = static_cast<char>(*machine.at(a));
      if (!c)
        break;
      s += c;
    }
  return s;
}

// As the regions list's dump names a region: without the leading dot of the loader's names.
const char* region_name(const Region& r)
{
  // A region without a name becomes an empty string, so looking at the first character is valid.
  // The result points into the region's own name and is not a copy.
  const char* name = r.name() ? r.name() : "";
  return name[0] == '.' ? name + 1 : name;
}

void print_kip(std::FILE* out, vq_kernel_info_t* kip)
{
  unsigned node = kip->node;
  std::fprintf(out, "Node %u: kernel info page (KIP) at %#llx\n", node, phys_of(kip));
  Kip_strings strings(kip);
  std::fprintf(out, "  version          %#x \"%s\"\n", unsigned{kip->version}, strings.version());
  for (char* f = strings.features(); f != strings.end(); f = Kip_strings::next(f))
    std::fprintf(out, "  feature          \"%s\"\n", f);
  std::fprintf(out, "  root pager entry %#llx\n", static_cast<unsigned long long>(kip->veltor_ip));
  std::fprintf(out, "  root task entry  %#llx\n", static_cast<unsigned long long>(kip->root_task_ip));
  std::fprintf(out, "  MBI              %#llx\n", static_cast<unsigned long long>(kip->mbi_address));
  // One byte longer than the field and zeroed, so a name that fills the whole field is still
  // terminated.
  char name[sizeof kip->platform_name + 1] = {};
  std::memcpy(name, kip->platform_name, sizeof kip->platform_name);
  // The host build of the loader carries a name of its own; a board's loader writes its board's.
  std::fprintf(out, "  platform name    \"%s\" (the host build's; the board's loader writes its board's name)\n",
               name);
  bool any_id = false;
  for (const auto& id : kip->cpu_id_block)
    any_id = any_id || static_cast<unsigned long long>(id) != 0;
  std::fprintf(out, "  CPU id registers %s\n", any_id ? "filled" : "0 (the host has no AArch64 identification registers)");

  unsigned slots = kip->md_slots;
  const unsigned char* md = kip->at(kip->md_offset);
  unsigned used = 0;
  // The used descriptors end at the first slot whose two words are both zero. The slot bound is
  // tested first, so a full table is not read past its end.
  while (used < slots && (load_le<unsigned long long>(md + used * Kip_memory_descriptor::size)
                          || load_le<unsigned long long>(md + used * Kip_memory_descriptor::size + 8)))
    ++used;
  std::fprintf(out, "  memory descriptors at %#llx, %u of %u slots:\n", phys_of(md), used, slots);
  for (unsigned i = 0; i < used; ++i)
    {
      // The first word packs the start address with the type in bits 0-3, the subtype in bits 4-7
      // and a flag in bit 8: low bits 0x112 mean type 2, subtype 1, flagged. The second word is
      // the last byte's address, hence the + 1 for the size.
      unsigned long long w0 = load_le<unsigned long long>(md + i * Kip_memory_descriptor::size);
      unsigned long long w1 = load_le<unsigned long long>(md + i * Kip_memory_descriptor::size + 8);
      unsigned long long first = w0 & ~Kip_memory_descriptor::block_mask;
      std::fprintf(out, "    %016llx - %016llx %10s  %-10s subtype %llu%s\n", first, w1,
                   size_text(w1 - first + 1).c_str(), descriptor_type(w0 & 0xf), (w0 >> 4) & 0xf,
                   w0 & 0x100 ? ", flagged" : "");
    }
}

void print_options(std::FILE* out, Kernel_options* opts)
{
  std::fprintf(out, "Node %u: kernel options at %#llx\n", unsigned{opts->node}, phys_of(opts));
  // Collects the bits that the table accounts for, so that the rest can be shown as a number. With
  // table flags 1 and 2, a value of 0x13 would leave 0x10.
  unsigned flags = opts->flags, named = 0;
  std::string options;
  for (const Kernel_option& o : kernel_option_table)
    if (flags & o.flag)
      {
        // Texts are joined without a separator, so any spacing between options has to come from
        // the table.
        options += o.text;
        named |= o.flag;
      }
  std::fprintf(out, "  flags            %#x:%s", flags, options.empty() ? " none of the options" : options.c_str());
  if (flags & ~named)
    std::fprintf(out, " (and bits %#x, the kernel image's own)", flags & ~named);
  std::fprintf(out, "\n  kmemsize %u, tbuf_entries %u, out_buf %u\n", unsigned{opts->kmemsize},
               unsigned{opts->tbuf_entries}, unsigned{opts->out_buf});
  const Kernel_uart_record& u = opts->uart;
  std::fprintf(out, "  UART             base %#llx, clock %u Hz, %u baud, irq %u, shift %u, access %u\n",
               static_cast<unsigned long long>(u.base), unsigned{u.clock}, unsigned{u.baud},
               unsigned{u.irq}, unsigned{u.shift}, unsigned{u.access});
  std::fprintf(out, "  CPU boot address %#llx\n", static_cast<unsigned long long>(opts->cpu_boot_address));
  // The precision stops at the end of the field, because a command that fills it has no
  // terminator.
  std::fprintf(out, "  zeb_cmd          \"%.*s\"\n", static_cast<int>(strnlen(opts->zeb_cmd, sizeof opts->zeb_cmd)),
               opts->zeb_cmd);
}

void print_mbi(std::FILE* out, const Sim_machine& machine, unsigned long long address)
{
  const auto* mbi = reinterpret_cast<const vqutil_vqmod_info*>(machine.at(address));
  unsigned count = mbi->mods_count;
  std::fprintf(out, "Module information block (MBI) at %#llx: %u modules, flags %#llx, VBE controller %#llx, VBE mode %#llx\n",
               address, count, static_cast<unsigned long long>(mbi->flags),
               static_cast<unsigned long long>(mbi->vbe_controller_info),
               static_cast<unsigned long long>(mbi->vbe_mode_info));
  // The heading shows the stored count as it is, but no more than mbi_max_records records are
  // read, whatever that count says.
  for (unsigned i = 0; i < count && i < mbi_max_records; ++i)
    {
      // The record array is found by physical address, and each record is translated separately.
      // Widening the index first keeps the offset from being computed in 32 bits.
      const auto* r = reinterpret_cast<const Mbi_module_record*>(
        machine.at(mbi->mods_addr + static_cast<unsigned long long>(i) * Mbi_module_field::size));
      // Here the end is exclusive, unlike in the memory descriptors: the last byte is end - 1 and
      // the size needs no + 1.
      unsigned long long start = r->start, end = r->end;
      std::fprintf(out, "  %3u %-10s %016llx - %016llx %10s  \"%s\"\n", i, module_type(r->flags), start,
                   end - 1, size_text(end - start).c_str(), string_at(machine, r->cmdline).c_str());
    }
}

} // namespace

void print_handoff(std::FILE* out, const Sim_machine& machine, const std::vector<Node_handoff>& nodes,
                   unsigned long long kernel_entry)
{
  std::fprintf(out, "\nThe hand-off as the kernel finds it\nKernel entry       %#llx\n", kernel_entry);
  for (const Node_handoff& n : nodes)
    {
      print_kip(out, n.kip);
      print_options(out, n.options);
    }
  // The module block is printed once, from the address in the first node's info page. Without
  // nodes there is no such address, and the report goes straight on to the regions.
  if (!nodes.empty())
    print_mbi(out, machine, nodes.front().kip->mbi_address);
  std::fprintf(out, "Final regions\n");
  // Region ends are inclusive, so a region from 0x1000 to 0x1fff counts as 0x1000 bytes, shown as
  // "4.0 KiB".
  for (const Region& r : *mem_manager->regions)
    std::fprintf(out, "  %016llx - %016llx %10s  %-10s %s\n", r.begin(), r.end(),
                 size_text(r.end() - r.begin() + 1).c_str(), region_type(r.type()), region_name(r));
}
