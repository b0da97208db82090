#pragma once

#include "memory/region.h"

// A fixed-capacity list of regions in storage it does not own, kept sorted by address. Entries
// are the contiguous slots [begin(), end()); other code may read them and change an entry's name
// or subtype in place, never its range. An insertion that is allowed to overlap goes in front of
// the first entry reaching its begin, which may begin lower: the list notes whether its entries
// are still in order (begins and ends both ascending), and while they are, its searches halve
// them instead of walking them.
class Region_list
{
public:
  static constexpr unsigned long long no_limit = ~0ull;
  // The most slots a list may have: `dump` orders them in a static array of this size.
  static constexpr unsigned max_capacity = 1024;

  // Binds the list to the slots [first, last); the list is empty afterwards.
  void init(Region* first, Region* last, const char* name, unsigned long long size_limit = no_limit,
            unsigned long long address_limit = no_limit);

  // The normal insertion: refuses the invalid region, applies the address and size limits. A
  // one-byte region is not entered.
  void add(Region r, bool may_overlap = false);
  void add_nolimitcheck(Region r, bool may_overlap = false);
  // The same for memory whose bytes must survive until the kernel runs (module contents, loaded
  // segments): a one-byte range is entered too, or its byte would count as free.
  void add_contents(Region r, bool may_overlap = false);
  // Deletes the entry at `pos`; later entries keep their order.
  void remove(Region* pos);
  // Deletes every entry named `name` (compared by pointer) in one pass over the list, so that
  // the tail moves once, not once per deleted entry; the others keep their order.
  void remove_named(const char* name);
  // Cuts r out of the one entry containing it; false (and no change) if there is none.
  bool sub(const Region& r);
  // Orders the entries by begin, then merges neighbours of equal attributes that overlap or lie
  // within one page of each other.
  void optimize();

  // The first entry in storage order that overlaps, respectively contains, r; null if none.
  Region* find(const Region& r) { return find(r, _entries); }
  Region* contains(const Region& r);
  // The same as `find` from the entry `from` on, which may be end().
  Region* find(const Region& r, Region* from);
  // The lowest 2^align_bits-aligned start of `size` free bytes inside `block`; 0 if none.
  unsigned long long find_free(const Region& block, unsigned long long size, unsigned align_bits);

  // Prints the entries in ascending order of begin; O(n log n).
  void dump() const;
  // Shows r, the entry it overlaps and the whole list, then stops the loader.
  [[noreturn]] void overlap_panic(const Region& r, const Region& existing) const;

  Region* begin() const { return _entries; }
  Region* end() const { return _entries_end; }
  bool empty() const { return _entries == _entries_end; }
  const char* name() const { return _name; }
  unsigned long long size_limit() const { return _size_limit; }
  unsigned long long address_limit() const { return _address_limit; }
  // The sum of all sizes ever entered; removing or cutting does not lower it.
  unsigned long long combined_size() const { return _combined_size; }

private:
  // The checks of `add` before the insertion: the invalid region, the address and size limits,
  // which may cut r. False when nothing is to be entered.
  bool admit(Region& r) const;
  void insert(const Region& r, bool may_overlap);
  void sort_by_begin();
  // Whether no entry of [first, last) begins or ends above the next one. Overlaps are allowed:
  // the firmware's root table page at the start of its tables is in order.
  bool in_order(const Region* first, const Region* last) const;
  // The first entry in storage order whose end is at `address` or above, or end(). While the
  // entries are in order, every one before it ends below `address` and it is found by halving;
  // otherwise by a walk.
  Region* first_reaching(unsigned long long address) const;

  Region* _entries_end = nullptr;
  Region* _storage_end = nullptr;
  Region* _entries = nullptr;
  const char* _name = nullptr;
  unsigned long long _size_limit = no_limit;
  unsigned long long _address_limit = no_limit;
  unsigned long long _combined_size = 0;
  // True while all entries are in order as `in_order` checks. Insertion and `sub` clear it when
  // they break the order; the passes over the whole list that may restore it check again.
  bool _in_order = true;
};
