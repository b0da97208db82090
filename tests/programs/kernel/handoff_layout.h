#pragma once

#include <stdint.h>

// Where the loader's hand-over keeps what the test kernel reports: the fields of the KIP, of the
// kernel options record with its UART description, of the MBI with its module records, and of
// the video record, as byte offsets.

constexpr uint64_t page = 4096;

enum : unsigned {
  Kip_magic = 0,
  Kip_version = 8,
  Kip_strings = 16,
  Kip_node = 25,
  Kip_veltor_ip = 72,
  Kip_root_task_ip = 136,
  Kip_md_slots = 168,
  Kip_md_offset = 172,
  Kip_mbi = 448,
  Kip_platform = 480,
};
enum : unsigned {
  Opts_magic = 0,
  Opts_version = 4,
  Opts_flags = 8,
  Opts_kmemsize = 12,
  Opts_uart = 16,
  Opts_cpu_boot = 44,
  Opts_zeb_cmd = 52,
  Opts_tbuf_entries = 180,
  Opts_out_buf = 184,
  Opts_node = 188,
  Opts_size = 192,
};
enum : unsigned {
  Uart_clock = 8,
  Uart_baud = 12,
  Uart_irq = 16,
  Uart_shift = 18,
  Uart_access = 19,
  Uart_base = 20,
};
enum : unsigned {
  Mbi_flags = 0,
  Mbi_mods_addr = 16,
  Mbi_mods_count = 24,
  Mbi_vbe_ctrl = 32,
  Mbi_vbe_mode = 40,
  Mbi_header_size = 48,
  Mbi_record_size = 32,
  Rec_flags = 0,
  Rec_start = 8,
  Rec_end = 16,
  Rec_cmdline = 24,
};
// Fields of the video record: the VBE controller and mode information blocks.
enum : unsigned {
  Vbe_total = 0x12,
  Mode_pitch = 0x10,
  Mode_width = 0x12,
  Mode_height = 0x14,
  Mode_bpp = 0x19,
  Mode_red = 0x1f,
  Mode_green = 0x21,
  Mode_blue = 0x23,
  Mode_fb = 0x28,
};
