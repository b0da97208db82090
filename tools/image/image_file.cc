/*
 * Joins a loader and its modules into one file. The constructor checks the inputs and settles the
 * plan, and write() then computes the module digests, lays out the payload, fills in the loader's
 * record and streams everything in file order. The layout is computed once with placeholder
 * digests, to test that it fits, and again with the real ones. Module contents pass through in
 * pieces and are not kept in the object.
 */
#include "image_file.h"

#include <cstring>
#include <stdexcept>

#include "elf_symbol.h"
#include "file_io.h"
#include "image_info_record.h"
#include "md5/md5.h"
#include "md5_hex.h"
#include "modules/boot_image_layout.h"

namespace {

std::runtime_error changed(const Manifest::Module_file& file)
{
  return std::runtime_error("'" + file.path + "' changed while the image was built");
}

} // namespace

Image_file::Image_file(std::vector<unsigned char> loader_efi, const std::vector<unsigned char>& loader_elf,
                       const Manifest& manifest)
  : loader(std::move(loader_efi)), plan(manifest.plan), files(manifest.files)
{
  record = find_image_info(loader);
  // A non-zero stamp marks a record that has been filled in. find_image_info has already made sure
  // that the whole record lies within the file.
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

  // The symbol's value is an address, which offset_of turns into a file offset. Only one byte is
  // asked for because the name's length is not known yet; strnlen then stops at the file's end if
  // no zero byte comes first.
  std::size_t name = pe.offset_of(elf_symbol(loader_elf, "board_name"), 1);
  board_name.assign(reinterpret_cast<const char*>(&loader[name]), strnlen(reinterpret_cast<const char*>(&loader[name]), loader.size() - name));
  // This must run before the insertion below, or it would find the tool's own attribute.
  for (const Attribute& a : plan.attributes)
    if (a.key == board_attribute)
      throw std::runtime_error("the image attribute '" + std::string(board_attribute) +
                               "' is the tool's: it names the loader's board");
  plan.attributes.insert(plan.attributes.begin(), Attribute{board_attribute, board_name});

  // An image the PE headers cannot address is refused before any module is read.
  std::vector<unsigned char> trial = loader;
  // The extension is tried on a copy, so `loader` stays as it was for write().
  Pe_file(trial).extend_last_section(payload_head(plan, sizes()).size);
}

std::vector<Module_summary> Image_file::sizes() const
{
  // An MD5 digest is 128 bits, so 32 hex digits; a placeholder of another length would shift the
  // layout.
  std::vector<Module_summary> out;
  for (const Manifest::Module_file& f : files)
    out.push_back(Module_summary{f.size, std::string(32, '0')});
  return out;
}

std::vector<Module_summary> Image_file::digests() const
{
  std::vector<unsigned char> buffer(stream_chunk);
  std::vector<Module_summary> out;
  for (const Manifest::Module_file& f : files)
    {
      Input_file in(f.path);
      Md5 md5;
      std::uint64_t total = 0;
      for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0; total += n)
        md5.update(buffer.data(), n);
      // Reading goes on to the end of the file, so both a shorter and a longer file are noticed.
      if (total != f.size)
        throw changed(f);
      out.push_back(Module_summary{f.size, md5_hex(md5)});
    }
  return out;
}

void Image_file::write(Output_file& out) const
{
  // The digests come before any output, so a size change found by this first pass leaves `out`
  // untouched.
  Payload_head head = payload_head(plan, digests());
  std::vector<unsigned char> file = loader;
  Pe_file::Extension at = Pe_file(file).extend_last_section(head.size);
  // The record lies inside the loader's bytes, so it must be filled in before they are written.
  write_image_info(&file[record], describe_payload(head, loader_end, at.address));

  out.write(file.data(), file.size());
  out.write_zeroes(at.file_offset - file.size());
  out.write(head.bytes.data(), head.bytes.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    {
      // Contents offsets count from the head's start. With file_offset 4096, an offset of 512 and
      // 4500 bytes written, 4608 - 4500 = 108 zeroes follow. This relies on written() counting
      // from the start of the image.
      out.write_zeroes(at.file_offset + head.contents[i] - out.written());
      Input_file in(files[i].path);
      // By now the loader and head have been written, so a refusal here leaves partial output
      // behind.
      if (out.copy(in) != files[i].size)
        throw changed(files[i]);
    }
  out.write_zeroes(at.file_end - out.written());
}
