/*
 * Walks the hand-over from the KIP through the options record to the MBI, printing each item and
 * checking it on the way. The order in run() matters: the MBI step sets mbi_ and mods_count_, on
 * which the module lines, the program calls and the size of the MBI dump depend. A failed check
 * does not end the run; the first one's name is kept for the result line.
 */
#include "boot_report.h"

#include "handoff_layout.h"
#include "le.h"
#include "crc32.h"

namespace {

constexpr uint32_t kip_magic = 0x4be67156, opts_magic = 0x56714b43, opts_version = 4;
constexpr uint64_t mbi_flag_vbe = 0x800;
constexpr unsigned max_modules = 128, max_string = 4096;
// The first two are descriptor types, the low four bits of a descriptor's first word; the others
// are values of a module record's flags. The two sets are compared with different fields, so both
// may use 1.
constexpr unsigned type_ram = 1, type_root = 0xe, type_kernel = 1, type_veltor = 2,
                   type_root_task = 3;

template <typename T>
const T* at(uint64_t address) {
  return reinterpret_cast<const T*>(address);
}

// Tests the limit before it reads the byte, so nothing at or past `limit` is touched. Without a
// terminator the result is `limit` itself.
unsigned bounded_length(const char* s, uint64_t limit) {
  unsigned n = 0;
  while (n < limit && s[n] != '\0') ++n;
  return n;
}

// Rounds up to a multiple of 8: 6 gives 8, 8 stays 8, 9 gives 16.
uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Context of a Sink that writes to memory. `last` is the place kept for the terminator: characters
// that would reach it are dropped, so a long text is cut short.
struct Text_buffer {
  char* next;
  char* last;
  static void put(void* context, char c) {
    Text_buffer* b = static_cast<Text_buffer*>(context);
    if (b->next < b->last) *b->next++ = c;
  }
};

}  // namespace

Boot_report::Boot_report(Sink const& out, const uint8_t* kip, const uint8_t* options)
    : out_(out), kip_(kip), opts_(options) {}

void Boot_report::line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(out_, format, args);
  va_end(args);
  out_.put(out_.context, '\n');
}

void Boot_report::check(bool ok, const char* format, ...) {
  // Later failures return here, so they cannot overwrite the first name.
  if (ok || failed_) return;
  failed_ = true;
  // `last` is the final byte of failure_: of its 64 bytes at most 63 take text, and the terminator
  // written below always fits.
  Text_buffer text{failure_, failure_ + sizeof failure_ - 1};
  va_list args;
  va_start(args, format);
  vformat(Sink{Text_buffer::put, &text}, format, args);
  va_end(args);
  *text.next = '\0';
}

unsigned Boot_report::descriptor_count() const {
  uint64_t slots = read_le(kip_, Kip_md_slots, 4), offset = read_le(kip_, Kip_md_offset, 4);
  // A slot counts only if all its 16 bytes lie in the KIP's page. With an offset of 4064, the
  // slots at 4064 and 4080 fit and a third would end at 4112, so n stops at 2.
  unsigned n = 0;
  // The loader writes no count; the slots behind its descriptors keep the zeros of the image.
  while (n < slots && offset + 16 * (n + 1) <= page && read_le(kip_, offset + 16 * n, 8) != 0) ++n;
  return n;
}

// Both ends are inclusive, and one descriptor must hold the whole range: a range across two
// adjoining descriptors does not pass. The low ten bits of the first word are masked off to get
// the start, so 0x40000001 means type 1 from 0x40000000.
bool Boot_report::inside_descriptor(uint64_t first, uint64_t last, unsigned type) const {
  uint64_t offset = read_le(kip_, Kip_md_offset, 4);
  for (unsigned i = 0, n = descriptor_count(); i < n; ++i) {
    uint64_t word0 = read_le(kip_, offset + 16 * i, 8),
             word1 = read_le(kip_, offset + 16 * i + 8, 8);
    if ((word0 & 0xf) == type && first >= (word0 & ~uint64_t{0x3ff}) && last <= word1) return true;
  }
  return false;
}

void Boot_report::report_kip() {
  line(
      "TK: kip node=%u version=0x%08lx veltor_ip=0x%lx root_task_ip=0x%lx mbi=0x%lx platform=%.16s",
      static_cast<unsigned>(read_le(kip_, Kip_node, 1)), read_le(kip_, Kip_version, 4),
      read_le(kip_, Kip_veltor_ip, 8), read_le(kip_, Kip_root_task_ip, 8),
      read_le(kip_, Kip_mbi, 8), reinterpret_cast<const char*>(kip_ + Kip_platform));
  check(read_le(kip_, Kip_magic, 4) == kip_magic, "kip magic");
  uint64_t offset = read_le(kip_, Kip_md_offset, 4);
  for (unsigned i = 0, n = descriptor_count(); i < n; ++i)
    line("TK: md 0x%lx 0x%lx", read_le(kip_, offset + 16 * i, 8),
         read_le(kip_, offset + 16 * i + 8, 8));
}

void Boot_report::report_options() {
  line(
      "TK: opts flags=0x%lx kmemsize=%lu tbuf_entries=%lu out_buf=%lu node=%lu cpu_boot=0x%lx "
      "zeb_cmd=\"%.127s\"",
      read_le(opts_, Opts_flags, 4), read_le(opts_, Opts_kmemsize, 4),
      read_le(opts_, Opts_tbuf_entries, 4), read_le(opts_, Opts_out_buf, 4),
      read_le(opts_, Opts_node, 4), read_le(opts_, Opts_cpu_boot, 8),
      reinterpret_cast<const char*>(opts_ + Opts_zeb_cmd));
  check(read_le(opts_, Opts_magic, 4) == opts_magic, "opts magic");
  check(read_le(opts_, Opts_version, 4) == opts_version, "opts version");
  check(read_le(opts_, Opts_node, 4) == 0, "opts node");
  const uint8_t* uart = opts_ + Opts_uart;
  line("TK: uart clock=%lu baud=%lu irq=%lu shift=%lu access=%lu base=0x%lx",
       read_le(uart, Uart_clock, 4), read_le(uart, Uart_baud, 4), read_le(uart, Uart_irq, 2),
       read_le(uart, Uart_shift, 1), read_le(uart, Uart_access, 1), read_le(uart, Uart_base, 8));
}

void Boot_report::report_features() {
  const uint8_t* end = kip_ + page;
  // The KIP's byte counts units of 16: a value of 30 puts the strings at offset 480.
  const char* s = reinterpret_cast<const char*>(kip_ + 16 * read_le(kip_, Kip_strings, 1));
  bool version_text = true;  // the first string is the version, even when empty; features follow
  while (reinterpret_cast<const uint8_t*>(s) < end) {
    // Bounded by the page's end: an unterminated last string stops there, and the step past it
    // ends the loop.
    unsigned n = bounded_length(s, end - reinterpret_cast<const uint8_t*>(s));
    if (n == 0 && !version_text) break;
    if (!version_text) line("TK: feature \"%.*s\"", static_cast<int>(n), s);
    version_text = false;
    s += n + 1;
  }
}

void Boot_report::report_mbi() {
  uint64_t address = read_le(kip_, Kip_mbi, 8);
  check(address != 0, "mbi missing");
  if (address == 0) return;
  // Set before the count and array checks, so that a block failing them is still dumped.
  // mods_count_ then stays 0 and the dump covers only the 48-byte header.
  mbi_ = at<uint8_t>(address);
  uint64_t flags = read_le(mbi_, Mbi_flags, 8);
  unsigned count = static_cast<unsigned>(read_le(mbi_, Mbi_mods_count, 4));
  line("TK: mbi flags=0x%lx count=%u vbe_ctrl=0x%lx vbe_mode=0x%lx", flags, count,
       read_le(mbi_, Mbi_vbe_ctrl, 8), read_le(mbi_, Mbi_vbe_mode, 8));
  if (flags & mbi_flag_vbe) {
    const uint8_t* ctrl = at<uint8_t>(read_le(mbi_, Mbi_vbe_ctrl, 8));
    const uint8_t* mode = at<uint8_t>(read_le(mbi_, Mbi_vbe_mode, 8));
    line(
        "TK: video width=%lu height=%lu pitch=%lu bpp=%lu red=%lu/%lu green=%lu/%lu "
        "blue=%lu/%lu fb=0x%lx total=%lu",
        read_le(mode, Mode_width, 2), read_le(mode, Mode_height, 2), read_le(mode, Mode_pitch, 2),
        read_le(mode, Mode_bpp, 1), read_le(mode, Mode_red, 1), read_le(mode, Mode_red + 1, 1),
        read_le(mode, Mode_green, 1), read_le(mode, Mode_green + 1, 1), read_le(mode, Mode_blue, 1),
        read_le(mode, Mode_blue + 1, 1), read_le(mode, Mode_fb, 8), read_le(ctrl, Vbe_total, 2));
  }
  bool count_ok = count >= 1 && count <= max_modules;
  bool array_ok = read_le(mbi_, Mbi_mods_addr, 8) == address + Mbi_header_size;
  check(count_ok, "mbi count");
  check(array_ok, "mbi mods_addr");
  if (!count_ok || !array_ok) return;
  // From here on the records are in use; a count of at least 1 makes record(0) below valid.
  mods_count_ = count;
  check(read_le(record(0), Rec_flags, 8) == type_kernel, "mbi kernel record");
}

// Has no bounds check of its own; callers keep `i` below mods_count_.
const uint8_t* Boot_report::record(unsigned i) const {
  return mbi_ + Mbi_header_size + Mbi_record_size * i;
}

bool Boot_report::has_module_type(unsigned type) const {
  for (unsigned i = 0; i < mods_count_; ++i)
    if (read_le(record(i), Rec_flags, 8) == type) return true;
  return false;
}

void Boot_report::report_modules() {
  for (unsigned i = 0; i < mods_count_; ++i) {
    uint64_t type = read_le(record(i), Rec_flags, 8), start = read_le(record(i), Rec_start, 8),
             end = read_le(record(i), Rec_end, 8), cmdline = read_le(record(i), Rec_cmdline, 8);
    // `end` is exclusive. An empty or reversed range gets 0 and its memory is not read.
    uint32_t crc = end > start ? crc32(at<uint8_t>(start), end - start) : 0;
    line("TK: mod %u type=%lu start=0x%lx end=0x%lx crc32=%08x cmdline=\"%.*s\"", i, type, start,
         end, crc, static_cast<int>(max_string), cmdline != 0 ? at<char>(cmdline) : "");
    // The descriptor test wants the last byte, not the end: 0x1000 to 0x2000 gives 0x1fff. An
    // empty module is tested by its start alone.
    uint64_t last = end > start ? end - 1 : start;
    check(inside_descriptor(start, last, type_ram), "mod %u outside ram", i);
    // Data modules stay in the packed-modules region; the loader frees the ELF modules' copies.
    check(type != 0 || inside_descriptor(start, last, type_root), "mod %u outside root memory", i);
  }
}

void Boot_report::call_program(uint64_t entry, unsigned module_type, const char* name,
                               Print_line print) {
  if (entry != 0) {
    // An entry outside RAM is a virtual address in an address space a real kernel builds; this
    // one maps nothing, so it can only report it.
    if (!inside_descriptor(entry, entry, type_ram)) {
      line("TK: %s entry 0x%lx is virtual, not called", name, entry);
      return;
    }
    // A plain call on the current stack: the report goes on only once the program returns.
    reinterpret_cast<void (*)(Print_line)>(entry)(print);
    return;
  }
  line("TK: %s absent", name);
  // An entry of 0 is right only for an image without such a module.
  check(mbi_ != nullptr && mods_count_ != 0 && !has_module_type(module_type), "%s missing", name);
}

// One module whose five-character command line directly follows its record: the records end at 48
// + 32 = 80, the string takes round8(6) = 8 bytes to 88, and the result is 96.
uint64_t Boot_report::mbi_size() const {
  uint64_t records_end = Mbi_header_size + Mbi_record_size * uint64_t{mods_count_};
  uint64_t end = records_end;
  for (unsigned i = 0; i < mods_count_; ++i) {
    uint64_t cmdline = read_le(record(i), Rec_cmdline, 8);
    // Unsigned, so a command line below the block wraps to a huge offset, which the upper bound
    // below rejects.
    uint64_t offset = cmdline - reinterpret_cast<uint64_t>(mbi_);
    // Only strings in the block's string area count, however wrong a record may be.
    if (cmdline == 0 || offset < records_end || offset - records_end >= max_modules * max_string)
      continue;
    uint64_t string_end = offset + round8(bounded_length(at<char>(cmdline), max_string) + 1);
    if (string_end > end) end = string_end;
  }
  // Whole rows of 16, as dump() prints no partial ones.
  return (end + 15) & ~uint64_t{15};
}

void Boot_report::dump(const char* name, const uint8_t* data, uint64_t size) {
  for (uint64_t offset = 0; offset < size; offset += 16) {
    format(out_, "TK: dump %s 0x%lx ", name, reinterpret_cast<uint64_t>(data) + offset);
    for (unsigned i = 0; i < 16; ++i) format(out_, "%02lx", read_le(data, offset + i, 1));
    out_.put(out_.context, '\n');
  }
}

bool Boot_report::run(Cpu_state const& cpu, Print_line print) {
  report_kip();
  report_options();
  report_features();
  report_mbi();
  report_modules();
  line("TK: cpu el=%u mmu=%u dcache=%u daif=0x%lx", cpu.el, cpu.mmu ? 1u : 0u, cpu.dcache ? 1u : 0u,
       cpu.daif);
  call_program(read_le(kip_, Kip_veltor_ip, 8), type_veltor, "veltor", print);
  call_program(read_le(kip_, Kip_root_task_ip, 8), type_root_task, "roottask", print);
  // The dumps follow the calls, so they show the records as the programs left them.
  dump("kip", kip_, page);
  dump("opts", opts_, Opts_size);
  if (mbi_ != nullptr) dump("mbi", mbi_, mbi_size());
  if (failed_)
    line("TK: result FAIL %s", failure_);
  else
    line("TK: result PASS");
  return !failed_;
}
