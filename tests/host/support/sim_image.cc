#include "sim_image.h"

#include <cstring>

#include "efi/efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "image_info_record.h"
#include "modules/boot_image.h"

Sim_image::Sim_image(const Sim_machine& machine, const Boot_image_plan& plan,
                     unsigned long long base, unsigned long long loader_size)
  : _base(base), _loader_size(loader_size),
    _payload_start(base + (loader_size + module_alignment - 1) / module_alignment * module_alignment),
    _payload(build_payload(plan))
{
  machine.at(payload_end() - 1);
  std::memcpy(machine.at(_payload_start), _payload.bytes.data(), _payload.bytes.size());
  // The loader's own addresses are where the host sees its image.
  install_image_info(_payload, base + machine.offset(), loader_size, _payload_start + machine.offset());
}

void install_image_info(const Payload& payload, unsigned long long base,
                        unsigned long long loader_size, unsigned long long payload_start)
{
  install_image_info(describe_payload(payload, loader_size, payload_start - base), base, payload_start,
                     payload.bytes.size());
}

void install_image_info(const Image_info_values& info, unsigned long long base,
                        unsigned long long payload_start, unsigned long long payload_size)
{
  // The record as the image tool leaves it in the file: a link-time view for the base 0.
  std::memset(image_info + Image_info_field::reserved_1, 0, Image_info_field::size - Image_info_field::reserved_1);
  write_image_info(image_info, info);

  fake_hardware.image_base = base;
  fake_hardware.loader_bss_end = base + info.loader_end;
  // The firmware's account of the image ends with the payload; the entry hands it on.
  fake_firmware->set_loaded_image(base, payload_start + payload_size - base);
  loader_image = Efi::loaded_image();
}
