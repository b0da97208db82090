#pragma once

#include <string>
#include <vector>

// quillmark-image as a program, and the loaders of the target build it packs.
struct Tool_result
{
  int status;
  std::string out;
  std::string err;
};

// Runs the program with these arguments; `scratch` is a folder for its captured output.
Tool_result run_image_tool(const std::vector<std::string>& args, const std::string& scratch);

// A board's loader .efi of the target build, and the ELF file it was made from.
std::string target_loader(const std::string& board);
std::string target_loader_elf(const std::string& board);
