#include "image_file.h"

#include <stdexcept>

#include "elf_symbol.h"
#include "image_info_record.h"
#include "payload.h"
#include "pe_file.h"

std::vector<unsigned char> build_image_file(std::vector<unsigned char> loader_efi,
                                            const std::vector<unsigned char>& loader_elf,
                                            const Boot_image_plan& plan)
{
  std::size_t record = find_image_info(loader_efi);
  if (read_image_info(&loader_efi[record]).stamp)
    throw std::runtime_error("the loader already carries a boot image");
  Pe_file pe(loader_efi);
  // The ELF file supplies the end of the zero-initialised data, which the .efi does not tell;
  // the record's own address proves that both files belong to one link.
  if (elf_symbol(loader_elf, "image_info") != pe.address_of(record))
    throw std::runtime_error("the loader's ELF file does not belong to its .efi file");

  std::uint64_t loader_end = elf_symbol(loader_elf, "ld_loader_bss_end");
  Payload payload = build_payload(plan);
  std::uint64_t payload_start = pe.append_to_last_section(payload.bytes);
  write_image_info(&loader_efi[record], describe_payload(payload, loader_end, payload_start));
  return loader_efi;
}
