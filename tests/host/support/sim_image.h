#pragma once

#include "boot_image_plan.h"
#include "image_info_record.h"
#include "payload.h"
#include "sim_machine.h"

// A loader image with its boot image in simulated RAM, laid out as quillmark-image lays out the
// file: the loader at physical `base`, its code from one page on, its zero-initialised data up to
// `bss_end`, the payload at the first page behind. The image-info record, the linker symbols of
// the host fakes and the firmware's loaded image (ending with the payload) are set as the
// firmware would leave them, so that `init_modules_infos()` and `startup(loader_cmdline())` run
// on the image. Build it after Loader_test::SetUp, which resets the fakes.
class Sim_image
{
public:
  static constexpr unsigned long long default_base = Sim_machine::ram_base + 0x08000000;
  static constexpr unsigned long long default_loader_size = 0x1d2c0;

  Sim_image(const Sim_machine& machine, const Boot_image_plan& plan,
            unsigned long long base = default_base,
            unsigned long long loader_size = default_loader_size);

  unsigned long long base() const { return _base; }
  unsigned long long bss_end() const { return _base + _loader_size; }
  unsigned long long payload_start() const { return _payload_start; }
  unsigned long long payload_end() const { return _payload_start + _payload.bytes.size(); }
  unsigned long long mod_header() const { return _payload_start + _payload.mod_header_offset; }
  const Payload& payload() const { return _payload; }

private:
  unsigned long long _base;
  unsigned long long _loader_size;
  unsigned long long _payload_start;
  Payload _payload;
};

// Fills the image-info record, the linker symbols of the host fakes and the firmware's loaded
// image for `payload` lying at `payload_start`, behind a loader at `base` whose zero-initialised
// data ends `loader_size` bytes behind it, as the firmware leaves them for `init_modules_infos()`.
// The addresses are the loader's own (where the host sees them), not physical ones.
void install_image_info(const Payload& payload, unsigned long long base,
                        unsigned long long loader_size, unsigned long long payload_start);
// The same with the record's values `info` (from `describe_payload`, the loader's zero-initialised
// data ending `info.loader_end` bytes behind `base`) for a payload of `payload_size` bytes.
void install_image_info(const Image_info_values& info, unsigned long long base,
                        unsigned long long payload_start, unsigned long long payload_size);
