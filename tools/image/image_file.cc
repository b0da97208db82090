#include "image_file.h"

#include <cstring>
#include <stdexcept>

#include "elf_symbol.h"
#include "file_io.h"
#include "image_info_record.h"
#include "md5/md5.h"

namespace {

// Streams a module's file through `use`, piece by piece; refused unless it still has the size
// the manifest saw.
template <typename Use>
void stream(const Manifest::Module_file& file, std::vector<unsigned char>& buffer, Use use)
{
  Input_file in(file.path);
  std::uint64_t total = 0;
  for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0; total += n)
    use(buffer.data(), n);
  if (total != file.size)
    throw std::runtime_error("'" + file.path + "' changed while the image was built");
}

} // namespace

Image_file::Image_file(std::vector<unsigned char> loader_efi, const std::vector<unsigned char>& loader_elf,
                       const Manifest& manifest)
  : loader(std::move(loader_efi)), plan(manifest.plan), files(manifest.files)
{
  record = find_image_info(loader);
  if (read_image_info(&loader[record]).stamp)
    throw std::runtime_error("the loader already carries a boot image");
  Pe_file pe(loader);
  if (pe.is_signed())
    throw std::runtime_error("the loader is signed, and adding the boot image would break its signature: "
                             "build the image from the unsigned loader, then sign the image");
  // The ELF file supplies the end of the zero-initialised data, which the .efi does not tell;
  // the record's own address proves that both files belong to one link.
  if (elf_symbol(loader_elf, "image_info") != pe.address_of(record))
    throw std::runtime_error("the loader's ELF file does not belong to its .efi file");
  loader_end = elf_symbol(loader_elf, "ld_loader_bss_end");

  std::size_t name = pe.offset_of(elf_symbol(loader_elf, "board_name"), 1);
  board_name.assign(reinterpret_cast<const char*>(&loader[name]), strnlen(reinterpret_cast<const char*>(&loader[name]), loader.size() - name));
  for (const Attribute& a : plan.attributes)
    if (a.key == board_attribute)
      throw std::runtime_error("the image attribute '" + std::string(board_attribute) +
                               "' is the tool's: it names the loader's board");
  plan.attributes.insert(plan.attributes.begin(), Attribute{board_attribute, board_name});

  // The sizes fix the layout: an image the PE headers cannot address is refused before any
  // module is read.
  std::vector<Module_summary> sizes;
  for (const Manifest::Module_file& f : files)
    sizes.push_back(Module_summary{f.size, std::string(32, '0')});
  std::vector<unsigned char> trial = loader;
  Pe_file(trial).extend_last_section(payload_head(plan, sizes).size);
}

std::vector<Module_summary> Image_file::digests() const
{
  std::vector<unsigned char> buffer(stream_chunk);
  std::vector<Module_summary> out;
  for (const Manifest::Module_file& f : files)
    {
      Md5 md5;
      stream(f, buffer, [&](const unsigned char* p, std::size_t n) { md5.update(p, n); });
      char hex[33];
      md5.hex_digest(hex);
      out.push_back(Module_summary{f.size, hex});
    }
  return out;
}

void Image_file::write(Output_file& out) const
{
  Payload_head head = payload_head(plan, digests());
  std::vector<unsigned char> file = loader;
  Pe_file::Extension at = Pe_file(file).extend_last_section(head.size);
  write_image_info(&file[record], describe_payload(head, loader_end, at.address));

  out.write(file.data(), file.size());
  out.write_zeroes(at.file_offset - file.size());
  out.write(head.bytes.data(), head.bytes.size());
  std::vector<unsigned char> buffer(stream_chunk);
  for (std::size_t i = 0; i < files.size(); ++i)
    {
      out.write_zeroes(at.file_offset + head.contents[i] - out.written());
      stream(files[i], buffer, [&](const unsigned char* p, std::size_t n) { out.write(p, n); });
    }
  out.write_zeroes(at.file_end - out.written());
}
