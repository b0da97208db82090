/*
 * Gives a test a folder of its own for as long as the object lives; the file methods resolve names
 * inside it through `path()`. Failure to create, read, write or list throws, while failure to
 * remove the folder aborts.
 */
#include "temp_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

Temp_dir::Temp_dir()
{
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char name[] = "/tmp/quillmark-test-XXXXXX";
  if (!mkdtemp(name))
    throw std::runtime_error("cannot make a temporary folder");
  dir = name;
}

Temp_dir::~Temp_dir()
{
  std::string command = "rm -rf '" + dir + "'";
  // Destructors are noexcept by default, so an exception could not reach the test from here.
  if (std::system(command.c_str()) != 0)
    std::abort();
}

void Temp_dir::write(const std::string& name, const std::string& contents) const
{
  std::ofstream out(path(name), std::ios::binary);
  out << contents;
  // A failed open leaves the stream in a failed state too, so one check covers opening and
  // inserting.
  if (!out)
    throw std::runtime_error("cannot write " + path(name));
}

std::vector<unsigned char> Temp_dir::read(const std::string& name) const
{
  std::ifstream in(path(name), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path(name));
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Temp_dir::exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

std::vector<std::string> Temp_dir::entries() const
{
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d)
    throw std::runtime_error("cannot list " + dir);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}
