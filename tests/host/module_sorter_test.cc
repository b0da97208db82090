/*
 * Inserts modules from a list double into a `Module_sorter` one index at a time and reads the
 * indices back in order of start address. The cases cover ties, unsigned comparison, the limit of
 * 256 entries and reuse after `clear`.
 */
#include <string>
#include <vector>

#include "loader_test.h"
#include "module_list_double.h"
#include "modules/module_sorter.h"

namespace {

using Module_sorter_test = Loader_test;

TEST_F(Module_sorter_test, orders_by_start_and_keeps_index_order_among_equal_starts)
{
  // In the first case modules 1 and 3 share 0x1000 and come first in index order, then 4 at
  // 0x2000, then 0 and 2 at 0x3000.
  struct Case
  {
    std::vector<unsigned long long> starts;
    std::vector<unsigned> order;
  } cases[] = {
    {{0x3000, 0x1000, 0x3000, 0x1000, 0x2000}, {1, 3, 4, 0, 2}},
    {{0x5000, 0x5000, 0x5000}, {0, 1, 2}},
    // Compared unsigned: the top half of the address space sorts last.
    {{0x8000000000000000ull, 0x1000, 0xfffffffffffff000ull}, {1, 0, 2}},
    {{0x1000}, {0}},
  };
  for (const Case& c : cases)
    {
      std::vector<Module_list_double::Entry> entries;
      for (unsigned long long s : c.starts)
        entries.push_back({s, 1});
      Module_list_double list(entries);
      Module_sorter sorter{};
      for (unsigned i = 0; i < c.starts.size(); ++i)
        sorter.insert(list, i);

      std::vector<unsigned> order;
      for (unsigned k = 0; k < sorter.size(); ++k)
        order.push_back(sorter[k]);
      EXPECT_EQ(order, c.order);
      EXPECT_EQ(std::vector<bool>(c.starts.size(), false), list.flags_seen)
        << "the sorter asks once per module, for the start address only";
    }
}

TEST_F(Module_sorter_test, is_full_at_256_and_panics_on_the_257th)
{
  // Equal starts keep the insertion order, so position and index agree and entry 255 must be
  // module 255.
  Module_list_double list(std::vector<Module_list_double::Entry>(257, {0x1000, 1}));
  Module_sorter sorter{};
  for (unsigned i = 0; i < 256; ++i)
    sorter.insert(list, i);
  EXPECT_EQ(sorter.size(), 256u);
  EXPECT_EQ(sorter[255], 255u);

  EXPECT_THROW(sorter.insert(list, 256), Rebooted);
  EXPECT_EQ(console().rfind("too much modules for module sorter\r\n", 0), 0u);
  // The refused insertion leaves the 256 entries as they were.
  EXPECT_EQ(sorter.size(), 256u);

  sorter.clear();
  // Index 256 does not fit in a byte, so this also shows that the sorter keeps wider indices.
  sorter.insert(list, 256);
  EXPECT_EQ(sorter.size(), 1u);
  EXPECT_EQ(sorter[0], 256u);
}

} // namespace
