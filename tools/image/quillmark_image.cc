// quillmark-image: builds a bootable loader file from a manifest, and lists what one carries.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_file.h"
#include "image_listing.h"
#include "manifest.h"

namespace {

const char usage[] =
  "usage: quillmark-image build MANIFEST -o OUT.efi [--board BOARD | --loader LOADER.efi]\n"
  "                             [--loader-elf LOADER.so]\n"
  "       quillmark-image list IMAGE.efi\n";

struct Usage_error
{
};

std::vector<unsigned char> read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string directory_of(const std::string& path)
{
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// This program's own file, wherever it was started from.
std::string program_file()
{
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// A board's loader lies beside the program: PREFIX/share/quillmark for PREFIX/bin, installed or
// in the build tree, which mirrors it. Found from the program's own place, so that no build path
// is recorded in it.
std::string board_loader(const std::string& board)
{
  return directory_of(program_file()) + "/../share/quillmark/quillmark-" + board + ".efi";
}

// The ELF file the .efi was made from lies next to it, with the suffix .so.
std::string elf_next_to(const std::string& efi)
{
  std::string stem = efi.size() > 4 && efi.compare(efi.size() - 4, 4, ".efi") == 0 ? efi.substr(0, efi.size() - 4) : efi;
  return stem + ".so";
}

// Written to a temporary file first, so that a failure leaves no output behind.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
      {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
      }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + path);
    }
}

int build(const std::vector<std::string>& args)
{
  std::string manifest, output, board = "zynqmp", loader, loader_elf;
  for (std::size_t i = 0; i < args.size(); ++i)
    {
      auto value = [&]() -> const std::string& {
        if (i + 1 == args.size())
          throw Usage_error{};
        return args[++i];
      };
      if (args[i] == "-o")
        output = value();
      else if (args[i] == "--board")
        board = value();
      else if (args[i] == "--loader")
        loader = value();
      else if (args[i] == "--loader-elf")
        loader_elf = value();
      else if (manifest.empty() && args[i][0] != '-')
        manifest = args[i];
      else
        throw Usage_error{};
    }
  if (manifest.empty() || output.empty())
    throw Usage_error{};
  if (loader.empty())
    loader = board_loader(board);
  if (loader_elf.empty())
    loader_elf = elf_next_to(loader);

  Boot_image_plan plan = read_manifest(manifest);
  write_file(output, build_image_file(read_file(loader), read_file(loader_elf), plan));
  return 0;
}

int list(const std::vector<std::string>& args)
{
  if (args.size() != 1)
    throw Usage_error{};
  std::vector<unsigned char> file = read_file(args[0]);
  return list_image(file, std::cout) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  try
    {
      if (args.empty())
        throw Usage_error{};
      std::string command = args[0];
      args.erase(args.begin());
      if (command == "build")
        return build(args);
      if (command == "list")
        return list(args);
      throw Usage_error{};
    }
  catch (const Usage_error&)
    {
      std::cerr << usage;
      return 2;
    }
  catch (const std::exception& e)
    {
      std::cerr << "quillmark-image: " << e.what() << "\n";
      return 1;
    }
}
