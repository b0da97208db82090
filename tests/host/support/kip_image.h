#pragma once

#include <string>
#include <vector>

struct vq_kernel_info_t;

// A KIP page as a kernel image carries it, with the fields the loader reads and the string area
// (each string with its NUL, then the empty string). Everything else is 0.
struct Kip_image
{
  static constexpr unsigned page_size = 4096;

  unsigned node = 0;
  unsigned version = 0x87004444;
  unsigned char strings_units = 0x30;
  std::vector<std::string> strings = {"Korvel test kernel", "arm:gic", "utest_opts=........"};
  unsigned md_offset = 0x400;
  unsigned md_slots = 192; // up to the end of the page

  // Writes the whole page; `page` must have room for `page_size` bytes.
  void write(unsigned char* page) const;
};

// A kernel options record as the kernel image carries it: magic, version and node, the rest 0.
void write_kernel_options(unsigned char* record, unsigned node, unsigned magic = 0x56714B43,
                          unsigned version = 4);

// Enters [begin, end] into the regions list as a segment of the loaded kernel, the only memory
// the loader writes KIPs and options records in.
void add_loaded_kernel_region(unsigned long long begin, unsigned long long end);

// A page-aligned buffer of KIP pages for tests that do not need simulated RAM.
class Kip_pages
{
public:
  explicit Kip_pages(unsigned count = 1);
  ~Kip_pages();
  Kip_pages(const Kip_pages&) = delete;
  Kip_pages& operator=(const Kip_pages&) = delete;

  unsigned char* page(unsigned i = 0) const { return bytes + i * Kip_image::page_size; }
  vq_kernel_info_t* kip(unsigned i = 0) const;
  // Makes the pages the loaded kernel, which the loader writes KIPs only inside: a fresh regions
  // list whose one Kern entry covers the first `size` bytes (0: all pages).
  void enter_as_loaded_kernel(unsigned long long size = 0) const;

private:
  unsigned count;
  unsigned char* bytes;
};
