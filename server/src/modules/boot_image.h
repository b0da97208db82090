#pragma once

#include "memory/loaded_image.h"
#include "modules/boot_image_layout.h"

// The boot image inside the loader's own file: the image-info record that the image tool fills,
// and the module-info header with its records (layout in boot_image_layout.h).

// The record itself; the image tool finds it by its magic.
extern unsigned char image_info[Image_info_field::size];

// The loader's own image, which bounds the boot image: the entry sets it from the firmware
// before `init_modules_infos`.
extern Loaded_image loader_image;

// The module-info header, valid after `init_modules_infos`.
extern unsigned char* mod_header;
// One past the highest string end of the module-info area, or attribute block end.
extern unsigned long long modinfo_end;
// One past the last byte the module-info area may use: the first module's contents, or the
// image's end. Attribute walks stop there.
extern unsigned long long modinfo_limit;

// Relocates the image-info record to where the firmware placed the image, checks that the
// image tool filled it, locates the module-info header and checks every offset, count, size
// and string of the module table against the boot image.
void init_modules_infos();

// Whether every module's contents give the MD5 digest its record carries, as the image tool
// wrote it; stops the loader at the first module that does not. Reads each module once.
void check_module_digests();

// The loader's own command line, stored in the boot image.
const char* loader_cmdline();

// The number of module records, and record `index` (no range check).
unsigned num_mod_infos();
unsigned char* mod_info(unsigned index);
// What an offset field of a record points at: the record's address plus the field's value.
unsigned char* mod_info_target(const unsigned char* record, unsigned field);
// The module type of a record: bits 0 to 2 of its flags.
int mod_info_type(const unsigned char* record);
// A record's contents size, name and command line, as the table gives them.
unsigned mod_info_size(const unsigned char* record);
const char* mod_info_name(const unsigned char* record);
const char* mod_info_cmdline(const unsigned char* record);
