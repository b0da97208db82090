#pragma once

#include <vector>

#include "boot_image_plan.h"

// A bootable file: the loader (its .efi and the ELF file it was made from) with the boot image
// appended and its image-info record filled in for the image base 0.
std::vector<unsigned char> build_image_file(std::vector<unsigned char> loader_efi,
                                            const std::vector<unsigned char>& loader_elf,
                                            const Boot_image_plan& plan);
