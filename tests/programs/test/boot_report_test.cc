// Host tests of the test kernel's report: a hand-over built in host memory, the lines printed
// for it, and which check a broken hand-over fails.

#include "boot_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "string_sink.h"

namespace {

// Both the report's sink and print_line append here, so the lines of the called programs appear in
// order among the report's own.
std::string output;

void print_line(const char* text) { output += std::string(text) + "\n"; }
// The addresses of these two host functions go into the KIP as entry points, so the report can
// really call them.
void fake_veltor(Print_line print) { print("TK: veltor entered"); }
void fake_roottask(Print_line print) { print("TK: roottask entered"); }

// Stores the value little-endian, a byte at a time, so unaligned fields work too: 0x4be67156 in
// four bytes becomes 56 71 e6 4b, as the first dump line shows.
void put(uint8_t* base, unsigned offset, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size; ++i) base[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// What a loader hands over for an image with a kernel, a root pager, a root task and one data
// module, each module in pages of its own.
struct Handoff {
  alignas(4096) uint8_t kip[4096] = {};
  alignas(8) uint8_t opts[192] = {};
  alignas(16) uint8_t mbi[1024] = {};
  alignas(4096) uint8_t modules[4][4096] = {};
  const char* contents[4] = {"abc", "a", "message digest", ""};
  const char* cmdlines[4] = {"kernel -esc", "veltor", "roottask arg", "data"};
  // Memory descriptors are pairs of 8-byte words: the first describes RAM, the second root memory.
  // Strings has to stay a multiple of 16, because the KIP holds it divided by 16 in a single byte
  // (0x70).
  enum : unsigned { Md = 0x300, Ram = Md, Root = Md + 16, Strings = 0x700 };

  // The records hold absolute addresses of this object's own arrays, so a Handoff must be used
  // where it was built; a copy would still point into the original.
  Handoff() {
    put(kip, 0, 4, 0x4be67156);
    put(kip, 8, 4, 0x87014444);
    put(kip, 16, 1, Strings / 16);
    put(kip, 168, 4, 64);
    put(kip, 172, 4, Md);
    // The 39 bytes include the literal's implicit terminator, which leaves an empty string behind
    // the last feature.
    std::memcpy(kip + Strings, "TK kernel\0utest_opts=abc#####\0arm:hyp\0", 39);
    put(kip, 72, 8, address(reinterpret_cast<void*>(fake_veltor)));
    put(kip, 136, 8, address(reinterpret_cast<void*>(fake_roottask)));
    put(kip, 448, 8, address(mbi));
    std::strcpy(reinterpret_cast<char*>(kip + 480), "zynqmp");
    put(kip, Ram, 8, 0x1);
    // The upper word is the last address, so this RAM reaches to the end of the address space and
    // holds whatever the host allocates.
    put(kip, Ram + 8, 8, ~uint64_t{0});
    uint64_t data = address(modules[3]);
    put(kip, Root, 8, data | 0x17e);
    // Root memory is just the page of the data module; its last byte is at 4095.
    put(kip, Root + 8, 8, data + 4095);

    std::memcpy(opts, "CKqV", 4);
    put(opts, 4, 4, 4);
    put(opts, 8, 4, 0x700010);
    put(opts, 12, 4, 16384);
    put(opts, 16 + 8, 4, 99648000);
    put(opts, 16 + 12, 4, 115200);
    put(opts, 16 + 16, 2, 53);
    put(opts, 16 + 19, 1, 2);
    put(opts, 16 + 20, 8, 0xff000000);
    std::strcpy(reinterpret_cast<char*>(opts + 52), "abc");
    put(opts, 180, 4, 0xffffffff);

    put(mbi, 16, 8, address(mbi) + 48);
    put(mbi, 24, 4, 4);
    // The strings follow the 48-byte header and four records of 32 bytes, so they start at offset
    // 176.
    unsigned string = 48 + 4 * 32;
    const unsigned types[4] = {1, 2, 3, 0};
    for (unsigned i = 0; i < 4; ++i) {
      uint8_t* record = mbi + 48 + 32 * i;
      std::strcpy(reinterpret_cast<char*>(modules[i]), contents[i]);
      put(record, 0, 8, types[i]);
      put(record, 8, 8, address(modules[i]));
      // The end address leaves out the terminator that strcpy wrote. For the empty data module
      // start and end are equal, and its CRC is 0.
      put(record, 16, 8, address(modules[i]) + std::strlen(contents[i]));
      put(record, 24, 8, address(mbi + string));
      std::strcpy(reinterpret_cast<char*>(mbi + string), cmdlines[i]);
      // Advances by the length with its terminator, rounded up to 8: "kernel -esc" has 11
      // characters and takes (11 + 8) & ~7 = 16 bytes, "veltor" takes 8.
      string += (std::strlen(cmdlines[i]) + 8) & ~7u;
    }
  }

  uint8_t* record(unsigned i) { return mbi + 48 + 32 * i; }

  // Runs the report over the current state of the arrays and splits its output into lines.
  // Clearing the shared output first lets a test change a field and run the same Handoff again.
  std::vector<std::string> run(bool* passed = nullptr) {
    output.clear();
    Boot_report report(string_sink(output), kip, opts);
    bool ok = report.run(Cpu_state{2, true, false, 0x3c0}, print_line);
    if (passed) *passed = ok;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// Keeps the lines that start with the prefix, in their printed order.
std::vector<std::string> with_prefix(std::vector<std::string> const& lines, std::string prefix) {
  std::vector<std::string> found;
  for (auto const& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
  return found;
}

// Checks the lines before the dumps word for word, samples the dumps, and finally compares the
// total count, so that an extra line anywhere fails as well.
TEST(BootReport, ReportsTheHandoverLineByLine) {
  Handoff h;
  bool passed = false;
  auto lines = h.run(&passed);
  EXPECT_TRUE(passed);
  std::string module = "TK: mod ";
  std::vector<std::string> expected = {
      "TK: kip node=0 version=0x87014444 veltor_ip=" + hex(address((void*)fake_veltor)) +
          " root_task_ip=" + hex(address((void*)fake_roottask)) + " mbi=" + hex(address(h.mbi)) +
          " platform=zynqmp",
      "TK: md 0x1 0xffffffffffffffff",
      "TK: md " + hex(address(h.modules[3]) | 0x17e) + " " + hex(address(h.modules[3]) + 4095),
      "TK: opts flags=0x700010 kmemsize=16384 tbuf_entries=4294967295 out_buf=0 node=0 "
      "cpu_boot=0x0 zeb_cmd=\"abc\"",
      "TK: uart clock=99648000 baud=115200 irq=53 shift=0 access=2 base=0xff000000",
      "TK: feature \"utest_opts=abc#####\"",
      "TK: feature \"arm:hyp\"",
      "TK: mbi flags=0x0 count=4 vbe_ctrl=0x0 vbe_mode=0x0",
      module + "0 type=1 start=" + hex(address(h.modules[0])) +
          " end=" + hex(address(h.modules[0]) + 3) +
          " crc32=352441c2 cmdline=\"kernel -esc\"",
      module + "1 type=2 start=" + hex(address(h.modules[1])) +
          " end=" + hex(address(h.modules[1]) + 1) +
          " crc32=e8b7be43 cmdline=\"veltor\"",
      module + "2 type=3 start=" + hex(address(h.modules[2])) +
          " end=" + hex(address(h.modules[2]) + 14) +
          " crc32=20159d7f cmdline=\"roottask arg\"",
      module + "3 type=0 start=" + hex(address(h.modules[3])) + " end=" +
          hex(address(h.modules[3])) + " crc32=00000000 cmdline=\"data\"",
      "TK: cpu el=2 mmu=1 dcache=0 daif=0x3c0",
      "TK: veltor entered",
      "TK: roottask entered",
  };
  // Asserted, not expected, because the loop below indexes lines up to the size of expected.
  ASSERT_GT(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);

  // The 4096 bytes of the KIP at 16 bytes a line make 256 lines.
  auto kip = with_prefix(lines, "TK: dump kip ");
  ASSERT_EQ(kip.size(), 256u);
  EXPECT_EQ(kip[0], "TK: dump kip " + hex(address(h.kip)) + " 5671e64b000000004444018700000000");
  EXPECT_EQ(kip[255].substr(0, 13 + hex(address(h.kip) + 4080).size()),
            "TK: dump kip " + hex(address(h.kip) + 4080));
  auto opts = with_prefix(lines, "TK: dump opts ");
  // The options record's 192 bytes make 12 lines.
  ASSERT_EQ(opts.size(), 12u);
  EXPECT_EQ(opts[0], "TK: dump opts " + hex(address(h.opts)) + " 434b7156040000001000700000400000");
  // Header, four records, then the strings of 16, 8, 16 and 8 bytes: 224 bytes, 14 lines.
  auto mbi = with_prefix(lines, "TK: dump mbi ");
  ASSERT_EQ(mbi.size(), 14u);
  EXPECT_EQ(mbi[13],
            "TK: dump mbi " + hex(address(h.mbi) + 208) + " 20617267000000006461746100000000");
  EXPECT_EQ(lines.back(), "TK: result PASS");
  EXPECT_EQ(lines.size(), expected.size() + 256 + 12 + 14 + 1);
}

TEST(BootReport, FeaturesBehindAnEmptyVersionAreReported) {
  Handoff h;
  // The first byte makes the version empty. The two zeros at the end close the feature and the
  // list, so "utest_opts", still in memory behind them, is not reported.
  std::memcpy(h.kip + Handoff::Strings, "\0arm:hyp\0\0", 10);
  std::vector<std::string> expected = {"TK: feature \"arm:hyp\""};
  EXPECT_EQ(with_prefix(h.run(), "TK: feature "), expected);
}

// Breaks a fresh hand-over in one way per case and expects the final line to name the check. "two
// at once" fixes the order: a bad KIP magic is named before a bad options node. In "module beyond
// RAM" the limit falls 10 bytes into the 14 bytes of module 2, so modules 0 and 1 still fit.
TEST(BootReport, NamesTheFirstFailedCheck) {
  struct Case {
    const char* what;
    std::function<void(Handoff&)> breaks;
    const char* failure;
  } const cases[] = {
      {"KIP magic", [](Handoff& h) { put(h.kip, 0, 1, 0); }, "kip magic"},
      {"options magic", [](Handoff& h) { put(h.opts, 3, 1, 'X'); }, "opts magic"},
      {"options version", [](Handoff& h) { put(h.opts, 4, 4, 3); }, "opts version"},
      {"options of node 1", [](Handoff& h) { put(h.opts, 188, 4, 1); }, "opts node"},
      {"two at once", [](Handoff& h) { put(h.opts, 188, 4, 1), put(h.kip, 0, 1, 0); }, "kip magic"},
      {"no MBI", [](Handoff& h) { put(h.kip, 448, 8, 0); }, "mbi missing"},
      {"no modules", [](Handoff& h) { put(h.mbi, 24, 4, 0); }, "mbi count"},
      {"129 modules", [](Handoff& h) { put(h.mbi, 24, 4, 129); }, "mbi count"},
      {"records elsewhere", [](Handoff& h) { put(h.mbi, 16, 8, address(h.mbi) + 64); },
       "mbi mods_addr"},
      {"record 0 not the kernel", [](Handoff& h) { put(h.record(0), 0, 8, 0); },
       "mbi kernel record"},
      {"module beyond RAM",
       [](Handoff& h) { put(h.kip, Handoff::Ram + 8, 8, address(h.modules[2]) + 10); },
       "mod 2 outside ram"},
      {"data module not in root memory", [](Handoff& h) { put(h.kip, Handoff::Root, 1, 0x7d); },
       "mod 3 outside root memory"},
      {"no root pager entry", [](Handoff& h) { put(h.kip, 72, 8, 0); }, "veltor missing"},
      {"no root task entry", [](Handoff& h) { put(h.kip, 136, 8, 0); }, "roottask missing"},
  };
  for (Case const& c : cases) {
    Handoff h;
    c.breaks(h);
    // Starts as true, so that a run which failed to report its result would be noticed.
    bool passed = true;
    auto lines = h.run(&passed);
    EXPECT_FALSE(passed) << c.what;
    EXPECT_EQ(lines.back(), std::string("TK: result FAIL ") + c.failure) << c.what;
  }
}

TEST(BootReport, AnImageWithoutRootTaskNeedsNoEntry) {
  Handoff h;
  put(h.kip, 136, 8, 0);
  // With type 0 the former root task becomes a plain data module.
  put(h.record(2), 0, 8, 0);
  put(h.kip, Handoff::Ram + 8, 8, ~uint64_t{0});
  // Data modules have to lie in root memory, and module 2 is now one of them, so root memory is
  // widened from module 3's page to the whole address space.
  put(h.kip, Handoff::Root + 8, 8, ~uint64_t{0});
  put(h.kip, Handoff::Root, 8, 0xe);
  bool passed = false;
  auto lines = h.run(&passed);
  EXPECT_TRUE(passed);
  // One line in total, and that one says "absent", so the root task was not entered.
  EXPECT_EQ(with_prefix(lines, "TK: roottask").size(), 1u);
  EXPECT_EQ(with_prefix(lines, "TK: roottask absent").size(), 1u);
  EXPECT_EQ(with_prefix(lines, "TK: veltor entered").size(), 1u);
}

TEST(BootReport, AnEntryOutsideRamIsVirtualAndNotCalled) {
  Handoff h;
  // RAM now ends with module 3's page. The entry at ram_end + 0x1001 is 0x2000 above the start of
  // that page, clearly outside, while fake_veltor has to lie below the limit to be called.
  uint64_t ram_end = address(h.modules[3]) + 4095;
  put(h.kip, Handoff::Ram + 8, 8, ram_end);
  put(h.kip, 136, 8, ram_end + 0x1001);
  bool passed = false;
  auto lines = h.run(&passed);
  EXPECT_TRUE(passed);
  EXPECT_EQ(with_prefix(lines, "TK: roottask entry " + hex(ram_end + 0x1001) +
                                   " is virtual, not called").size(),
            1u);
  EXPECT_EQ(with_prefix(lines, "TK: roottask entered").size(), 0u);
  EXPECT_EQ(with_prefix(lines, "TK: veltor entered").size(), 1u);
}

TEST(BootReport, DescriptorsEndAtTheFirstEmptySlotOrAtMdSlots) {
  Handoff h;
  put(h.kip, Handoff::Md + 32, 8, 0x2);  // a third descriptor behind the two
  // With two slots the third descriptor is out of reach. With 64 it is found, and the empty fourth
  // ends the list.
  put(h.kip, 168, 4, 2);
  EXPECT_EQ(with_prefix(h.run(), "TK: md ").size(), 2u);
  put(h.kip, 168, 4, 64);
  EXPECT_EQ(with_prefix(h.run(), "TK: md ").size(), 3u);
}

TEST(BootReport, ShowsTheVideoRecordWhenItsFlagIsSet) {
  Handoff h;
  // One buffer holds both video records, the second one 512 bytes in.
  alignas(8) uint8_t video[768] = {};
  put(video, 0x12, 2, 127);
  uint8_t* mode = video + 512;
  put(mode, 0x10, 2, 3200);
  put(mode, 0x12, 2, 800);
  put(mode, 0x14, 2, 600);
  put(mode, 0x19, 1, 32);
  // Pairs of size and position for red, green and blue, printed as 8/16, 8/8 and 8/0.
  const uint8_t colours[6] = {8, 16, 8, 8, 8, 0};
  std::memcpy(mode + 0x1f, colours, 6);
  put(mode, 0x28, 8, 0x80000000);
  put(h.mbi, 32, 8, address(video));
  put(h.mbi, 40, 8, address(mode));
  // Both pointers are set but the flag is not, so nothing may be printed; setting 0x800 alone then
  // brings the line out.
  EXPECT_TRUE(with_prefix(h.run(), "TK: video").empty());
  put(h.mbi, 0, 8, 0x800);
  auto video_lines = with_prefix(h.run(), "TK: video");
  ASSERT_EQ(video_lines.size(), 1u);
  EXPECT_EQ(video_lines[0],
            "TK: video width=800 height=600 pitch=3200 bpp=32 red=8/16 green=8/8 "
            "blue=8/0 fb=0x80000000 total=127");
}

}  // namespace
