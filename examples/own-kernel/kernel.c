// A kernel of one's own, as small as the loader takes it: it carries the kernel information page
// (KIP) and the kernel options record that the loader fills, and prints on the console UART what
// it received. It needs no relocation: everything it reads it reaches relative to the program
// counter, so the loader may move it to free RAM (it has a dynamic segment, see kernel.ld).
#include <stddef.h>
#include <stdint.h>

// The KIP: 760 bytes at fixed offsets, one per node, each on a page of its own. The loader
// checks `magic`, `version` and `md_offset`, and writes the entry points, the MBI's address,
// the platform's name, the processor's identification registers and the memory descriptors.
struct kernel_info_page
{
  uint32_t magic;                 // 0x4be67156: "Vq", 0xe6, "K"
  uint32_t reserved_4;
  uint32_t version;               // bits 24-31 0x87 and bits 0-15 0x4444
  uint32_t reserved_12;
  uint8_t version_strings_offset; // the version and feature strings, in 16-byte units
  uint8_t reserved_17[8];
  uint8_t node;                   // which node this KIP serves
  uint8_t reserved_26[46];
  uint64_t veltor_ip;             // written: the root pager's entry
  uint8_t reserved_80[56];
  uint64_t root_task_ip;          // written: the root task's entry
  uint8_t reserved_144[24];
  uint32_t md_slots;              // room for memory descriptors
  uint32_t md_offset;             // where they begin, from the KIP's first byte (at least 760)
  uint8_t reserved_176[272];
  uint64_t mbi_address;           // written: the module information block
  uint8_t reserved_456[24];
  char platform_name[16];         // written: "zynqmp", "qemu-virt"
  uint8_t reserved_496[8];
  uint64_t cpu_id[32];            // written: MIDR_EL1, MPIDR_EL1, ...
};
_Static_assert(offsetof(struct kernel_info_page, veltor_ip) == 72, "KIP layout");
_Static_assert(offsetof(struct kernel_info_page, root_task_ip) == 136, "KIP layout");
_Static_assert(offsetof(struct kernel_info_page, md_offset) == 172, "KIP layout");
_Static_assert(offsetof(struct kernel_info_page, mbi_address) == 448, "KIP layout");
_Static_assert(offsetof(struct kernel_info_page, platform_name) == 480, "KIP layout");
_Static_assert(sizeof(struct kernel_info_page) == 760, "KIP layout");

enum
{
  descriptor_slots = 64,
  descriptors_at = 0x300,
  strings_at = descriptors_at + descriptor_slots * 16,
};

// The page the loader finds through the program header of type 0x10: the KIP, its memory
// descriptors (two 64-bit words each) and its strings (the version text, the features, an empty
// string).
struct kip_page
{
  struct kernel_info_page kip;
  uint8_t reserved[descriptors_at - sizeof(struct kernel_info_page)];
  uint64_t descriptors[descriptor_slots][2];
  char strings[4096 - strings_at];
};

__attribute__((section(".kip"), aligned(4096), used)) struct kip_page kip_page = {
  .kip = {.magic = 0x4be67156, .version = 0x87004444, .version_strings_offset = strings_at / 16,
          .node = 0, .md_slots = descriptor_slots, .md_offset = descriptors_at},
  .strings = "own kernel 1.0\0",
};

// The kernel options record: 192 bytes, one per node, found through the program header of type
// 0x11. The loader sets option bits from the kernel's command line and copies in the UART.
struct __attribute__((packed)) kernel_options
{
  char magic[4];      // "CKqV"
  uint32_t version;   // 4
  uint32_t flags;
  uint32_t kmemsize;
  uint8_t uart_reserved[8];
  uint32_t uart_clock;
  uint32_t uart_baud;
  uint16_t uart_irq;
  uint8_t uart_shift; // register shift
  uint8_t uart_access;
  uint64_t uart_base; // the registers' physical address
  uint64_t cpu_boot_address;
  char zeb_cmd[128];
  uint32_t tbuf_entries;
  uint32_t out_buf;
  uint32_t node;
};
_Static_assert(offsetof(struct kernel_options, uart_base) == 36, "options layout");
_Static_assert(sizeof(struct kernel_options) == 192, "options layout");

__attribute__((section(".kernel_options"), used)) struct kernel_options kernel_options = {
  .magic = {'C', 'K', 'q', 'V'},
  .version = 4,
  .node = 0,
};

// The console: a PL011 on qemu-virt, a Cadence UART on zynqmp. Polled; the loader has set it up.
static volatile uint32_t* uart_register(unsigned offset)
{
  return (volatile uint32_t*)(uintptr_t)(kernel_options.uart_base + ((uint64_t)offset << kernel_options.uart_shift));
}

static int is_pl011(void)
{
  const char* name = kip_page.kip.platform_name;
  return name[0] == 'q';
}

static void put(char c)
{
  unsigned status = is_pl011() ? 0x18 : 0x2c, data = is_pl011() ? 0x00 : 0x30;
  unsigned full = is_pl011() ? 1u << 5 : 1u << 4;
  while (*uart_register(status) & full)
    ;
  *uart_register(data) = (uint8_t)c;
}

static void print(const char* s)
{
  for (; *s; ++s)
    {
      if (*s == '\n')
        put('\r');
      put(*s);
    }
}

static void print_hex(uint64_t value)
{
  print("0x");
  for (int shift = 60; shift >= 0; shift -= 4)
    put("0123456789abcdef"[(value >> shift) & 0xf]);
}

static unsigned exception_level(void)
{
  uint64_t el;
  __asm__ volatile("mrs %0, CurrentEL" : "=r"(el));
  return (unsigned)(el >> 2) & 3;
}

// Called by start.S on its own stack; never returns.
__attribute__((noreturn)) void kernel_main(void);
void kernel_main(void)
{
  print("own kernel: hello from ");
  print(kip_page.kip.platform_name);
  print(" at EL");
  put((char)('0' + exception_level()));
  print("\nown kernel: root pager at ");
  print_hex(kip_page.kip.veltor_ip);
  print(", root task at ");
  print_hex(kip_page.kip.root_task_ip);
  print(", MBI at ");
  print_hex(kip_page.kip.mbi_address);
  print("\nown kernel: options flags ");
  print_hex(kernel_options.flags);
  print("\nown kernel: done, waiting\n");
  for (;;)
    __asm__ volatile("wfe");
}
