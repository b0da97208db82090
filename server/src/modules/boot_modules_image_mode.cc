#include "modules/boot_modules_image_mode.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/internal_module.h"
#include "modules/mbi.h"
#include "modules/module_packing.h"
#include "platform/platform.h"
#include "util/le_bytes.h"

static const char modinfo_region_name[] = ".modinfo";

unsigned Boot_modules_image_mode::num_modules() const { return num_mod_infos(); }

Module Boot_modules_image_mode::module(unsigned index, bool flag) const
{
  const unsigned char* record = mod_info(index);
  unsigned long long start = phys_of(mod_info_target(record, Mod_info_field::start_offset));
  if (!flag)
    return Module{start, 0, nullptr, nullptr};
  const unsigned char* block = mod_info_target(record, Mod_info_field::attrs_offset);
  return Module{start, start + mod_info_size(record), mod_info_name(record),
                memcmp(block, attr_magic, sizeof attr_magic) == 0 ? block + sizeof attr_magic : nullptr};
}

void Boot_modules_image_mode::reserve()
{
  refuse_empty_modules(*this);

  unsigned long long header = phys_of(mod_header);
  mem_manager->regions->add(
    Region::start_size(header, current_platform->to_phys(modinfo_end) - header, modinfo_region_name, Boot));
  for (unsigned i = 0; i < num_modules(); ++i)
    {
      Module m = module(i);
      mem_manager->regions->add_contents(Region::start_size(m.start, m.end - m.start,
                                                            module_region_name, Boot,
                                                            static_cast<unsigned char>(i)));
    }
}

vqutil_vqmod_info* Boot_modules_image_mode::construct_mbi(unsigned long mod_addr,
                                                          const Internal_module_list& list)
{
  // The assertion names this member, as the kernel developer reads it in the transcript.
  unsigned mod_count = num_modules() + list.count;
  assert(mod_count >= 1);
  return build_mbi(*this, mod_addr, list);
}

void Boot_modules_image_mode::move_module(unsigned index, unsigned long long dest)
{
  unsigned char* record = mod_info(index);
  Module m = module(index);
  move_module_contents(index, dest, m.start, m.end - m.start);
  store_le(record + Mod_info_field::start_offset,
           static_cast<long long>(current_platform->to_virt(dest) - reinterpret_cast<unsigned long long>(record)));
}

int Boot_modules_image_mode::find_module(int type, unsigned node, unsigned from) const
{
  for (unsigned i = from; i < num_modules(); ++i)
    if (mod_info_type(mod_info(i)) == type && module_matches_node(mod_info(i), node))
      return static_cast<short>(i);
  return -1;
}

namespace {

// One element of a "nodes" value: N or A-B, decimal, each number modulo 2^32, an empty number 0.
bool parse_node_range(const unsigned char* element, unsigned long long length, unsigned* first,
                      unsigned* last)
{
  unsigned numbers[2] = {0, 0};
  unsigned count = 1;
  for (unsigned long long i = 0; i < length; ++i)
    {
      unsigned char c = element[i];
      if (c >= '0' && c <= '9')
        numbers[count - 1] = numbers[count - 1] * 10 + (c - '0');
      else if (c == '-' && count == 1)
        ++count;
      else
        return false;
    }
  *first = numbers[0];
  *last = count == 2 ? numbers[1] : numbers[0];
  return true;
}

// How a walk of a module's "nodes" value ended.
enum class Nodes_walk
{
  every_node, // no "nodes" record, or an empty value: the module serves every node
  taken,      // the visitor took a range
  walked,     // every element was a range, and none was taken
  invalid,    // an element is no range
};

// Hands each range of the record's "nodes" value, in order, to `take(first, last)` until it
// returns true. An element that is no range ends the walk, reported if `report` says so.
template <typename Take>
Nodes_walk walk_nodes(const unsigned char* record, Take take, bool report)
{
  Attribute_block block = Attribute_block::at(mod_info_target(record, Mod_info_field::attrs_offset),
                                              reinterpret_cast<const unsigned char*>(modinfo_limit));
  Attribute_block::Record nodes;
  if (!block.find("nodes", &nodes) || nodes.value_length == 0)
    return Nodes_walk::every_node;

  const unsigned char* element = nodes.value;
  const unsigned char* value_end = nodes.value + nodes.value_length;
  for (;;)
    {
      const unsigned char* colon = static_cast<const unsigned char*>(memchr(element, ':', value_end - element));
      const unsigned char* element_end = colon ? colon : value_end;
      unsigned long long length = element_end - element;
      unsigned first, last;
      if (memchr(element, 0, length) || !parse_node_range(element, length, &first, &last))
        {
          if (report)
            printf("Invalid 'nodes' range: %.*s\n", static_cast<int>(length), element);
          return Nodes_walk::invalid;
        }
      if (take(first, last))
        return Nodes_walk::taken;
      // A ':' at the end of the value, or before a NUL, starts no further element.
      if (!colon || colon + 1 == value_end || colon[1] == 0)
        return Nodes_walk::walked;
      element = colon + 1;
    }
}

// Bits `low` to `high` of a window mask, high - low < 64.
unsigned long long window_bits(unsigned long long low, unsigned long long high)
{
  return (~0ull >> (63 - (high - low))) << low;
}

// The nodes of the window of `count` nodes from `first_node` on that lie in [first, last], one
// bit each. Seen in 64 bits, a window that wraps past 2^32 - 1 goes on at 2^32, where the range
// shows again shifted by 2^32.
unsigned long long nodes_in_window(unsigned first, unsigned last, unsigned first_node, unsigned count)
{
  const unsigned long long window_first = first_node, window_last = window_first + count - 1;
  const unsigned long long shifts[] = {0, 1ull << 32};
  unsigned long long nodes = 0;
  for (unsigned long long shift : shifts)
    {
      unsigned long long low = first + shift, high = last + shift;
      low = low > window_first ? low : window_first;
      high = high < window_last ? high : window_last;
      if (low <= high)
        nodes |= window_bits(low - window_first, high - window_first);
    }
  return nodes;
}

void set_starts(Node_module_starts& starts, unsigned long long nodes, unsigned index)
{
  for (; nodes; nodes &= nodes - 1)
    starts.start[__builtin_ctzll(nodes)] = index;
}

} // namespace

bool Boot_modules_image_mode::module_matches_node(const unsigned char* record, unsigned node)
{
  Nodes_walk walk =
    walk_nodes(record, [node](unsigned first, unsigned last) { return first <= node && node <= last; }, true);
  return walk == Nodes_walk::every_node || walk == Nodes_walk::taken;
}

unsigned long long Boot_modules_image_mode::nodes_starting_at(const unsigned char* record,
                                                              unsigned first_node, unsigned count)
{
  unsigned long long served = 0;
  Nodes_walk walk = walk_nodes(record,
                               [&](unsigned first, unsigned last) {
                                 served |= nodes_in_window(first, last, first_node, count);
                                 return false;
                               },
                               false);
  return walk == Nodes_walk::walked ? served : ~0ull;
}

Node_module_starts Boot_modules_image_mode::node_module_starts(int type, unsigned first_node,
                                                               unsigned count) const
{
  assert(count <= Node_module_starts::capacity);
  Node_module_starts starts = {first_node, count, {}};
  // The window's nodes that have no start yet.
  unsigned long long open = count ? window_bits(0, count - 1) : 0;
  unsigned modules = num_modules();
  for (unsigned i = 0; i < modules && open; ++i)
    {
      const unsigned char* record = mod_info(i);
      if (mod_info_type(record) != type)
        continue;
      unsigned long long here = open & nodes_starting_at(record, first_node, count);
      set_starts(starts, here, i);
      open &= ~here;
    }
  set_starts(starts, open, modules);
  return starts;
}
