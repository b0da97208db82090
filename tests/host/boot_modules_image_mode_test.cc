/*
 * Checks how the loader describes, searches and reserves the modules of a boot image. load()
 * builds an image from a list of modules and runs init_modules_infos() on it; list() then answers
 * from the records in that image. The checks also go through shared state: modinfo_end, the region
 * list behind mem_manager, and the console output, which collects until a test clears it. SetUp()
 * makes the region list ready, which has to happen before reserve() can enter anything.
 */
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "sim_image.h"
#include "util/le_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

Boot_image_plan::Module module_of(int type, const std::string& name, std::size_t size,
                                  std::vector<Attribute> attributes = {})
{
  // The contents are the name's first letter repeated, so a test can tell from a single byte whose
  // contents it reads.
  return {type, name, name + " -arg", Bytes(size, static_cast<unsigned char>(name[0])), attributes};
}

class Module_list : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
  }

  // Replaces any image loaded before. A reboot is not caught here, so an image that is refused
  // fails the test.
  void load(const std::vector<Boot_image_plan::Module>& modules)
  {
    Boot_image_plan plan;
    plan.modules = modules;
    image.emplace(machine, plan);
    init_modules_infos();
  }

  // Runs `f`; true if it ended in the reboot.
  template <typename F>
  bool rebooted(F f)
  {
    try
      {
        f();
      }
    catch (const Rebooted&)
      {
        return true;
      }
    return false;
  }

  Boot_modules& list() { return *platform.modules(); }

  Sim_machine machine;
  std::optional<Sim_image> image;
};

TEST_F(Module_list, describes_each_module_where_it_lies_in_the_image)
{
  load({module_of(Mod_type_kernel, "kernel", 100, {{"reloc", ""}}), module_of(Mod_type_other, "data", 5000)});
  ASSERT_EQ(list().num_modules(), 2u);

  Module k = list().module(0, true), d = list().module(1, true);
  EXPECT_STREQ(k.name, "kernel");
  EXPECT_STREQ(d.name, "data");
  EXPECT_EQ(k.end - k.start, 100u);
  EXPECT_EQ(d.end - d.start, 5000u);
  EXPECT_EQ(*reinterpret_cast<const unsigned char*>(d.start + 4999), 'd');
  EXPECT_EQ(k.start % 4096, 0u);
  EXPECT_GT(d.start, k.end);
  EXPECT_EQ(d.attrs, nullptr);
  // A query for the start alone reads nothing else of the record.
  Module s = list().module(1, false);
  EXPECT_EQ(s.start, d.start);
  EXPECT_EQ(s.name, nullptr);

  // `attrs` is the first record behind the magic; the walk is bounded by the module-info area.
  ASSERT_NE(k.attrs, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.attrs) - 4, 4), "ATTR");
  Attribute_block::Record r;
  Attribute_block block = attributes(k);
  // A key with an empty value counts as present: find() returns true with length 0, whereas a
  // missing key gives false.
  EXPECT_TRUE(block.find("reloc", &r));
  EXPECT_EQ(r.value_length, 0u);
}

TEST_F(Module_list, find_module_takes_the_lowest_index_of_the_type_that_serves_the_node)
{
  // One kernel serves every node; root pagers may be one per node.
  load({module_of(Mod_type_other, "a", 1), module_of(Mod_type_veltor, "v1", 1, {{"nodes", "1"}}),
        module_of(Mod_type_veltor, "v2", 1), module_of(Mod_type_veltor, "v3", 1),
        module_of(Mod_type_kernel, "k", 1), module_of(5, "five", 1)});
  // For Mod_type_veltor and node 0, v1 at index 1 serves node 1 alone and is passed over, so v2 at
  // index 2 is the answer and v3 does not matter. A type that no module has gives -1.
  struct Case
  {
    int type;
    unsigned node;
    int found;
  } cases[] = {
    {Mod_type_veltor, 0, 2}, {Mod_type_veltor, 1, 1}, {Mod_type_kernel, 7, 4}, {Mod_type_root_task, 0, -1},
    {Mod_type_other, 0, 0},  {5, 0, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list().find_module(c.type, c.node), c.found) << c.type << " " << c.node;
  EXPECT_EQ(console(), "");
}

// The value is a list of numbers and ranges parted by ':', read from left to right until one
// serves the node or one is invalid. A missing number counts as 0, so "-5" means 0 to 5, "5-" is
// the empty range 5 to 0, and the gap in "1::2" serves node 0. A ':' at the very end adds no
// element.
TEST_F(Module_list, the_nodes_attribute)
{
  const std::string invalid = "Invalid 'nodes' range: ";
  struct Case
  {
    const char* what;
    std::vector<Attribute> attributes;
    std::string served;  // for nodes 0 to 5, '1' where the module serves the node
    // With "1:x", node 1 is served before x is reached and nothing is printed; the other nodes
    // reach x and report it. A node left out by a valid value expects no output either.
    std::string message; // printed for each node the module does not serve, or ""
  } cases[] = {
    {"no attribute block", {}, "111111", ""},
    {"no nodes key", {{"reloc", "1"}}, "111111", ""},
    {"empty value", {{"nodes", ""}}, "111111", ""},
    {"0:2-3", {{"nodes", "0:2-3"}}, "101100", ""},
    {"1:", {{"nodes", "1:"}}, "010000", ""},
    {"1::2", {{"nodes", "1::2"}}, "111000", ""},
    {"x", {{"nodes", "x"}}, "000000", "x"},
    {"1:x", {{"nodes", "1:x"}}, "010000", "x"},
    {"2^32 wraps to 0", {{"nodes", "4294967296"}}, "100000", ""},
    {"2^32+4 wraps to 4", {{"nodes", "3:4294967300"}}, "000110", ""},
    {"-5", {{"nodes", "-5"}}, "111111", ""},
    {"5-", {{"nodes", "5-"}}, "000000", ""},
    {"two dashes", {{"nodes", "1-2-3"}}, "000000", "1-2-3"},
    {"a NUL ends the value behind a ':'", {{"nodes", std::string("3:\0" "x", 4)}}, "000100", ""},
    {"a NUL inside an element", {{"nodes", std::string("3\0", 2)}}, "000000", "3"},
    {"nodes plus a byte", {{"nodesX", "1"}}, "111111", ""},
    {"node", {{"node", "1"}}, "111111", ""},
    {"the first nodes record counts", {{"nodes", "2"}, {"nodes", "3"}}, "001000", ""},
  };
  for (const Case& c : cases)
    {
      load({module_of(Mod_type_kernel, "kernel", 1, c.attributes)});
      for (unsigned node = 0; node < 6; ++node)
        {
          uart.output.clear();
          bool serves = c.served[node] == '1';
          EXPECT_EQ(list().find_module(Mod_type_kernel, node), serves ? 0 : -1) << c.what << ", node " << node;
          std::string expected = serves || c.message.empty() ? "" : invalid + c.message + "\r\n";
          EXPECT_EQ(console(), expected) << c.what << ", node " << node;
        }
    }
}

// A search from a node's start finds what a search from the first module finds and reports
// the same, for windows anywhere in the node numbers, wrapping past 2^32 - 1 too.
TEST_F(Module_list, a_search_from_the_node_start_finds_and_reports_what_one_from_the_first_module_does)
{
  // Module 0 is the kernel, so the root pagers have the indexes from 1 up. A start equal to the
  // number of modules means that none serves the node: with the values "2" and "0", nodes 1 and 3
  // get 3.
  struct Case
  {
    const char* what;
    std::vector<const char*> nodes; // the root pagers' "nodes" values, in order; null: none
    unsigned first_node, count;
    // An invalid value bounds the start as well. With "0", "x", "1", node 1 starts at module 2 and
    // not at module 3, whose value names it, since a search from the first module would report x
    // on the way.
    std::vector<unsigned> starts;   // expected, for the window's nodes in order
  } cases[] = {
    {"one per node", {"0", "1", "2"}, 0, 3, {1, 2, 3}},
    {"a later one serves a node", {"1", "0:1", "0-3"}, 0, 4, {2, 1, 3, 3}},
    {"none for the rest", {"2", "0"}, 0, 4, {2, 3, 1, 3}},
    {"one for all", {"5", nullptr, "0"}, 0, 6, {2, 2, 2, 2, 2, 1}},
    {"an invalid value stops every search", {"0", "x", "1"}, 0, 3, {1, 2, 2}},
    {"served before the invalid element", {"2", "1:x", "0-2"}, 0, 3, {2, 2, 1}},
    {"the window far up", {"1000-1001", "999"}, 999, 4, {2, 1, 1, 3}},
    {"wrapping past 2^32 - 1", {"0-1", "4294967294", "4294967295:2"}, 4294967294u, 5, {2, 3, 1, 1, 3}},
    {"a range across the whole space", {"0-4294967295"}, 4294967290u, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"an empty range", {"3-1", "1"}, 0, 4, {3, 2, 3, 3}},
    {"no nodes", {"0"}, 0, 0, {}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      std::vector<Boot_image_plan::Module> modules = {module_of(Mod_type_kernel, "k", 1)};
      for (const char* nodes : c.nodes)
        modules.push_back(module_of(Mod_type_veltor, "v", 1,
                                    nodes ? std::vector<Attribute>{{"nodes", nodes}} : std::vector<Attribute>{}));
      load(modules);
      uart.output.clear();
      Node_module_starts starts = list().node_module_starts(Mod_type_veltor, c.first_node, c.count);
      // Working out the starts prints nothing, even with invalid values; reporting is left to
      // find_module().
      EXPECT_EQ(console(), "");
      EXPECT_EQ(std::vector<unsigned>(starts.start, starts.start + c.count), c.starts);
      for (unsigned i = 0; i < c.count; ++i)
        {
          // Unsigned addition wraps, so the window that begins at 4294967294 goes on with
          // 4294967295, 0, 1 and 2.
          unsigned node = c.first_node + i;
          uart.output.clear();
          int from_first = list().find_module(Mod_type_veltor, node);
          std::string reports = console();
          uart.output.clear();
          EXPECT_EQ(list().find_module(Mod_type_veltor, node, starts.of(node)), from_first) << node;
          EXPECT_EQ(console(), reports) << node;
        }
    }
}

// The window holds as many nodes as start-up keeps: each of 64 nodes its own module.
TEST_F(Module_list, node_starts_for_a_full_window)
{
  std::vector<Boot_image_plan::Module> modules;
  // Counts down, so module 0 serves the highest node and the last module serves node 0. That is
  // why the start expected below is capacity - 1 - node.
  for (unsigned node = Node_module_starts::capacity; node-- > 0;)
    modules.push_back(module_of(Mod_type_root_task, "r", 1, {{"nodes", std::to_string(node)}}));
  load(modules);
  Node_module_starts starts = list().node_module_starts(Mod_type_root_task, 0, Node_module_starts::capacity);
  for (unsigned node = 0; node < Node_module_starts::capacity; ++node)
    EXPECT_EQ(starts.of(node), Node_module_starts::capacity - 1 - node) << node;
}

// Another packer may put an attribute block behind the strings: it is read, and reserved with
// the module-info area, because it is read again after the modules have moved.
TEST_F(Module_list, an_attribute_block_behind_the_strings_counts_and_is_reserved)
{
  load({module_of(Mod_type_veltor, "v1", 1), module_of(Mod_type_veltor, "v2", 1)});
  // modinfo_end is the first byte behind the strings. The block goes into the gap between there
  // and the first module's contents, and the assertion below makes sure that it fits.
  unsigned char* block = reinterpret_cast<unsigned char*>(modinfo_end);
  // Magic, tag 0x80 for one-byte lengths, key length 5, value length 1, the key, the value and the
  // end byte: 14 bytes.
  const unsigned char nodes_1[] = {'A', 'T', 'T', 'R', 0x80, 5, 1, 'n', 'o', 'd', 'e', 's', '1', 0};
  ASSERT_LE(modinfo_end + sizeof nodes_1, list().module(0, true).start);
  std::memcpy(block, nodes_1, sizeof nodes_1);
  unsigned char* record = mod_info(0);
  // The offset counts from the record. The run that follows reads it and moves modinfo_end past
  // the block, end byte included; without that run the area to be reserved would stop in front of
  // the block.
  store_le<long long>(record + Mod_info_field::attrs_offset, block - record);
  init_modules_infos();

  EXPECT_EQ(list().find_module(Mod_type_veltor, 0), 1);
  EXPECT_EQ(list().find_module(Mod_type_veltor, 1), 0);
  EXPECT_EQ(modinfo_end, reinterpret_cast<unsigned long long>(block + sizeof nodes_1));
}

TEST_F(Module_list, reserve_enters_the_module_info_area_and_every_module)
{
  load({module_of(Mod_type_kernel, "kernel", 100), module_of(Mod_type_other, "data", 8192)});
  list().reserve();

  ASSERT_EQ(mem_manager->regions->end() - mem_manager->regions->begin(), 3);
  const Region& info = mem_manager->regions->begin()[0];
  EXPECT_EQ(info.begin(), image->mod_header());
  // A region keeps its last byte, not the one behind it, hence the - 1 here and for the modules.
  EXPECT_EQ(info.end(), modinfo_end - 1);
  EXPECT_STREQ(info.name(), ".modinfo");
  EXPECT_EQ(info.type(), Boot);
  EXPECT_EQ(info.subtype(), 0);
  EXPECT_FALSE(info.kip_flag());
  for (unsigned i = 0; i < 2; ++i)
    {
      const Region& r = mem_manager->regions->begin()[1 + i];
      Module m = list().module(i, true);
      EXPECT_EQ(r.begin(), m.start) << i;
      EXPECT_EQ(r.end(), m.end - 1) << i;
      EXPECT_EQ(r.name(), module_region_name) << i;
      EXPECT_EQ(r.type(), Boot) << i;
      EXPECT_EQ(r.subtype(), i) << i;
      EXPECT_FALSE(r.kip_flag()) << i;
    }
  EXPECT_EQ(console(), "");
}

// The subtype is too narrow for the index: 300 = 256 + 44 comes out as 44. With this many modules
// a subtype no longer names a single module, so the region is looked up by its addresses.
TEST_F(Module_list, module_300_gets_subtype_44)
{
  std::vector<Boot_image_plan::Module> modules;
  for (unsigned i = 0; i < 301; ++i)
    modules.push_back(module_of(Mod_type_other, "m" + std::to_string(i), 2));
  load(modules);
  // More room than the loader's list, which would overflow first. (Regions of one byte are
  // never entered, so the modules have two.)
  static Region storage[400];
  Region_list big;
  big.init(storage, storage + 400, "regions");
  Region_list* regions = mem_manager->regions;
  mem_manager->regions = &big;

  list().reserve();
  // Put back before the checks: a failed ASSERT leaves the test at once, and the shared manager
  // would keep a pointer to the local list.
  mem_manager->regions = regions;

  Module m = list().module(300, true);
  Region* r = big.find(Region(m.start, m.end - 1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name(), module_region_name);
  EXPECT_EQ(r->subtype(), 44);
  EXPECT_EQ(big.end() - big.begin(), 302);
}

TEST_F(Module_list, reserve_refuses_an_empty_module_before_entering_anything)
{
  load({module_of(Mod_type_kernel, "kernel", 100), module_of(Mod_type_other, "empty.bin", 0)});
  EXPECT_TRUE(rebooted([&] { list().reserve(); }));
  EXPECT_EQ(console().rfind("Module 1 'empty.bin' empty, modules must not have zero size.\r\n", 0), 0u);
  // The kernel stands in front of the empty module, so an empty list shows that the sizes are
  // checked before any region is added.
  EXPECT_TRUE(mem_manager->regions->empty());
}

TEST_F(Module_list, reserve_refuses_an_overlap)
{
  load({module_of(Mod_type_kernel, "kernel", 100)});
  Module k = list().module(0, true);
  // These 8 bytes lie inside the kernel's 100, and they must be in the list before reserve() comes
  // to the kernel.
  mem_manager->regions->add(Region::start_size(k.start + 8, 8, ".other", Root));
  EXPECT_TRUE(rebooted([&] { list().reserve(); }));
  EXPECT_NE(console().find("region overlap"), std::string::npos) << console();
}

} // namespace
