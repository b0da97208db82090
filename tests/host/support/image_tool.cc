/*
 * Runs the image tool through the shell, with its two output streams redirected to scratch files
 * that are read back and then removed.
 */
#include "image_tool.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string shell_quoted(const std::string& s)
{
  // A quote cannot stand inside single quotes, so it closes, escapes and reopens them: a'b becomes
  // 'a'\''b'.
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

Tool_result run_image_tool(const std::vector<std::string>& args, const std::string& scratch)
{
  // The names are fixed, so runs at the same time need separate scratch folders.
  std::string out = scratch + "/.tool-out", err = scratch + "/.tool-err";
  std::string command = shell_quoted(QM_IMAGE_TOOL);
  for (const std::string& a : args)
    command += " " + shell_quoted(a);
  command += " >" + shell_quoted(out) + " 2>" + shell_quoted(err);
  int status = std::system(command.c_str());
  // A non-zero exit is an ordinary result for the caller; this catches a shell that failed to
  // start or ended abnormally.
  if (status == -1 || !WIFEXITED(status))
    throw std::runtime_error("quillmark-image did not run: " + command);
  Tool_result r{WEXITSTATUS(status), slurp(out), slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::string target_loader(const std::string& board)
{
  return std::string(QM_TARGET_LOADER_DIR) + "/quillmark-" + board + ".efi";
}

std::string target_loader_elf(const std::string& board)
{
  return std::string(QM_TARGET_LOADER_DIR) + "/quillmark-" + board + ".so";
}
