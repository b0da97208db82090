/*
 * Tests for_each_segment() and find_segment() on ELF images held in plain vectors. The walk hands
 * program headers that are not null to a visitor; Recorder copies what it receives and can end the
 * walk at a chosen visit. Two kinds of failure are told apart: a foreign file returns -1 with a
 * message, while a damaged one throws Rebooted and leaves its reason on the console.
 */
#include <string>
#include <vector>

#include "elf/elf_segments.h"
#include "elf_faults.h"
#include "elf_writer.h"
#include "loader_test.h"

namespace {

// The module holds addresses into the vector, so the vector must outlive it and must not be
// resized meanwhile; the end is one past the last byte.
Module module_of(const std::vector<unsigned char>& file, const char* name = "kern.elf")
{
  unsigned long long start = reinterpret_cast<unsigned long long>(file.data());
  return Module{start, start + file.size(), name, nullptr};
}

// One visit as the callback saw it.
struct Visit
{
  unsigned long long offset, filesz, paddr, vaddr, memsz, align;
  unsigned flags;
  bool operator==(const Visit& o) const
  {
    return offset == o.offset && filesz == o.filesz && paddr == o.paddr && vaddr == o.vaddr
           && memsz == o.memsz && align == o.align && flags == o.flags;
  }
};

struct Recorder final : Segment_visitor
{
  int visit(const Segment& s) override
  {
    visits.push_back({s.p_offset, s.p_filesz, s.p_paddr, s.p_vaddr, s.p_memsz, s.p_align, s.flags});
    // The visit is stored before the comparison, so the one that ends the walk is recorded too. A
    // stop_at of -1 matches no index.
    return static_cast<int>(visits.size()) - 1 == stop_at ? 7 : 0;
  }

  std::vector<Visit> visits;
  int stop_at = -1; // index of the visit whose result is 7
};

class Elf_walk : public Loader_test
{
protected:
  int walk(const std::vector<unsigned char>& file, int stop_at = -1)
  {
    recorder.visits.clear();
    recorder.stop_at = stop_at;
    return for_each_segment(module_of(file), recorder, message, &entry);
  }

  // Runs the walk where it must refuse the file and returns the console text.
  std::string refusal(const std::vector<unsigned char>& file)
  {
    EXPECT_THROW(walk(file), Rebooted);
    // walk() has cleared the list at its start, so an empty one means that the refusal came before
    // the first visit.
    EXPECT_TRUE(recorder.visits.empty());
    return console();
  }

  Recorder recorder;
  const char* message = "unset";
  unsigned long long entry = 0;
};

TEST_F(Elf_walk, refuses_foreign_headers_without_visiting)
{
  struct Case
  {
    unsigned at;
    unsigned char value;
    const char* message;
  } cases[] = {
    {0, 0x7e, "no ELF executable"},
    {3, 'f', "no ELF executable"},
    {4, 1, "wrong ELF architecture"},   // 32-bit
    {5, 2, "wrong ELF architecture"},   // big-endian
    {0x12, 62, "wrong ELF architecture"}, // x86-64
    {0x13, 1, "wrong ELF architecture"},  // 183 + 256
  };
  for (const Case& c : cases)
    {
      Elf_writer w;
      w.add(PT_LOAD, 0x1000, Elf_writer::pattern(16));
      std::vector<unsigned char> file = w.bytes();
      // Patched in the finished bytes, which also reaches half a field: 1 at 0x13 turns machine
      // 183 into 439, whose low byte alone would still match.
      file[c.at] = c.value;
      EXPECT_EQ(walk(file), -1) << c.at;
      EXPECT_STREQ(message, c.message) << c.at;
      EXPECT_TRUE(recorder.visits.empty()) << c.at;
    }
}

TEST_F(Elf_walk, a_module_shorter_than_the_magic_is_no_elf_file)
{
  std::vector<unsigned char> file = {0x7f, 'E', 'L'};
  EXPECT_EQ(walk(file), -1);
  EXPECT_STREQ(message, "no ELF executable");
}

TEST_F(Elf_walk, builds_the_segment_flags_word_and_skips_null_headers)
{
  // PF_R is 4 and PF_X is 1 in the file, but in the flags word reading is bit 0 and execution bit
  // 2: for a loadable segment PF_R gives 0x101 and PF_X 0x104. The segment's kind sits above these
  // bits.
  struct Case
  {
    Elf64_Word type;
    Elf64_Word p_flags;
    unsigned flags; // 0: not visited
  } cases[] = {
    {PT_LOAD, PF_R | PF_W | PF_X, 0x107},
    {PT_LOAD, PF_R, 0x101},
    {PT_LOAD, PF_W, 0x102},
    {PT_LOAD, PF_X, 0x104},
    {PT_LOAD, 0, 0x100},
    {PT_DYNAMIC, PF_R | PF_W, 0x10003},
    {0x10, PF_R | PF_W, 0x100003},
    {0x11, PF_R, 0x110001},
    {PT_NOTE, PF_R, 0x1},
    {PT_GNU_STACK, PF_R | PF_W, 0x3},
    {0x12, 0, 0},
    {PT_NULL, PF_R, 0},
  };
  for (const Case& c : cases)
    {
      Elf_writer w;
      w.add(c.type, 0x2000, Elf_writer::pattern(8), 0x10, 0x1000, c.p_flags);
      std::vector<unsigned char> file = w.bytes();
      EXPECT_EQ(walk(file), 0);
      // The null type decides here, not a flags word of 0: type 0x12 without permissions also
      // expects 0 and is still visited once.
      if (c.type == PT_NULL)
        {
          EXPECT_TRUE(recorder.visits.empty());
          continue;
        }
      ASSERT_EQ(recorder.visits.size(), 1u) << c.type;
      EXPECT_EQ(recorder.visits[0].flags, c.flags) << std::hex << c.type << ' ' << c.p_flags;
    }
}

TEST_F(Elf_walk, passes_every_field_and_the_entry)
{
  Elf_writer w;
  // This address lies in neither segment below, and the walk still reports it unchanged.
  w.header.e_entry = 0x40201234;
  Elf64_Phdr& text = w.add(PT_LOAD, 0x40200000, Elf_writer::pattern(0x30), 0x80, 0x10000, PF_R | PF_X);
  text.p_vaddr = 0xffff000000200000;
  w.add(PT_NULL, 0, {});
  w.add(PT_LOAD, 0x40210000, Elf_writer::pattern(5), 0x2000, 0x10000, PF_R | PF_W);
  std::vector<unsigned char> file = w.bytes();

  EXPECT_EQ(walk(file), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(entry, 0x40201234u);
  std::vector<Visit> expected = {
    {w.segments[0].p_offset, 0x30, 0x40200000, 0xffff000000200000, 0x80, 0x10000, 0x105},
    {w.segments[2].p_offset, 5, 0x40210000, 0x40210000, 0x2000, 0x10000, 0x103},
  };
  EXPECT_EQ(recorder.visits, expected);
}

TEST_F(Elf_walk, the_first_non_zero_callback_result_ends_it)
{
  Elf_writer w;
  for (unsigned i = 0; i < 4; ++i)
    w.add(PT_LOAD, 0x1000 * (i + 1), Elf_writer::pattern(8));
  std::vector<unsigned char> file = w.bytes();
  EXPECT_EQ(walk(file, 1), 7);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(recorder.visits.size(), 2u);
}

TEST_F(Elf_walk, without_program_headers_it_visits_nothing)
{
  Elf_writer w;
  // With no program header to read, these two values do not matter; once there are headers, an
  // entry size of 0 is refused.
  w.header.e_phoff = 0xffffffffffffffff;
  w.header.e_phentsize = 0;
  EXPECT_EQ(walk(w.bytes()), 0);
  EXPECT_TRUE(recorder.visits.empty());
}

TEST_F(Elf_walk, refuses_files_that_reach_outside_the_module)
{
  for (const Elf_fault& fault : elf_faults)
    {
      uart.output.clear();
      Elf_writer w = faultless_file();
      fault.corrupt(w);
      std::string text = refusal(w.bytes());
      EXPECT_NE(text.find(std::string(ELF_INVALID_MODULE("kern.elf")) + fault.text),
                std::string::npos)
        << fault.what << "\n" << text;
    }
}

TEST_F(Elf_walk, accepts_a_segment_that_ends_at_the_last_address)
{
  Elf_writer w;
  // The end wraps to 0 in 64 bits, yet the last byte used is the highest address there is, so the
  // segment must pass.
  w.add(PT_LOAD, 0xfffffffffffff000, Elf_writer::pattern(0x10), 0x1000);
  EXPECT_EQ(walk(w.bytes()), 0);
  EXPECT_EQ(recorder.visits.size(), 1u);
}

TEST_F(Elf_walk, a_magic_without_a_whole_file_header_is_refused)
{
  std::vector<unsigned char> file = Elf_writer().bytes();
  // The 40 bytes still hold the magic, class, byte order and machine, which leaves the length as
  // the only ground for refusal.
  file.resize(40);
  EXPECT_NE(refusal(file).find("Invalid ELF module 'kern.elf': the file header needs 64 bytes, "
                               "the module has 40"),
            std::string::npos);
}

TEST_F(Elf_walk, find_segment_finds_the_first_segment_of_a_kind_whatever_its_flags)
{
  Elf_writer w;
  w.add(PT_LOAD, 0x40200000, Elf_writer::pattern(0x20));
  w.add(0x11, 0x40300000, Elf_writer::pattern(0x8), 0x1000, 0x1000, PF_R);
  w.add(0x10, 0x40400000, Elf_writer::pattern(0x8), 0x2000, 0x1000, PF_R | PF_W | PF_X);
  // The two segments of kind 0x10 differ in address and size, so the expected 0x40400000 and
  // 0x2000 can only come from the first.
  w.add(0x10, 0x40500000, Elf_writer::pattern(0x8), 0x3000);
  std::vector<unsigned char> file = w.bytes();
  Module m = module_of(file);

  struct Case
  {
    unsigned kind;
    int result;
    unsigned long long paddr, memsz;
  } cases[] = {
    {0x10, 1, 0x40400000, 0x2000},
    {0x11, 1, 0x40300000, 0x1000},
    {Segment_kind::dynamic, 0, 0, 0},
  };
  for (const Case& c : cases)
    {
      unsigned long long paddr = 0, memsz = 0;
      EXPECT_EQ(find_segment(m, c.kind, paddr, memsz), c.result) << c.kind;
      EXPECT_EQ(paddr, c.paddr) << c.kind;
      EXPECT_EQ(memsz, c.memsz) << c.kind;
    }

  // The module m refers to these bytes, so it sees the class change to 32-bit without being built
  // again.
  file[4] = 1;
  unsigned long long paddr = 0, memsz = 0;
  EXPECT_EQ(find_segment(m, 0x10, paddr, memsz), -1);
}

} // namespace
