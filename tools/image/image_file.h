#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"
#include "output_file.h"
#include "payload.h"
#include "pe_file.h"

// A bootable file: the loader (its .efi and the ELF file it was made from) with the boot image
// appended and its image-info record filled in for the image base 0. Everything that can be
// refused is refused when the object is made, before a byte is written: a loader that carries
// an image or is signed, a pair of files from two links, an image larger than the PE headers
// address. The image's attributes gain "board", the board the loader was built for.
class Image_file
{
public:
  Image_file(std::vector<unsigned char> loader_efi, const std::vector<unsigned char>& loader_elf,
             const Manifest& manifest);

  const std::string& board() const { return board_name; }

  // Reads each module twice, in pieces: once for its digest (the records ahead of the contents
  // carry it), once to copy it; a file whose size changed in between is refused.
  void write(Output_file& out) const;

private:
  std::vector<Module_summary> digests() const;
  // The summaries that fix the layout: every digest has the same length.
  std::vector<Module_summary> sizes() const;

  std::vector<unsigned char> loader;
  std::size_t record = 0;
  std::uint64_t loader_end = 0;
  std::string board_name;
  Boot_image_plan plan;
  std::vector<Manifest::Module_file> files;
};

