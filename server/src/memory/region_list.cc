#include "memory/region_list.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "util/heap_sort.h"
#include "util/round_up.h"

void Region_list::init(Region* first, Region* last, const char* name,
                       unsigned long long size_limit, unsigned long long address_limit)
{
  // More slots than `dump` can order would be a build's fault, not the input's.
  assert(last - first <= static_cast<long>(max_capacity));
  _entries = first;
  _entries_end = first;
  _storage_end = last;
  _name = name;
  _size_limit = size_limit;
  _address_limit = address_limit;
  _combined_size = 0;
  _in_order = true;
}

bool Region_list::admit(Region& r) const
{
  if (r.begin() == 0 && r.end() == 0)
    {
      printf("  WARNING: trying to add invalid region to %s list.\n", _name);
      return false;
    }

  if (_address_limit != no_limit)
    {
      if (r.begin() >= _address_limit)
        {
          printf("  Dropping '%s' region ", _name);
          r.print();
          printf(" due to %lld MB address limit\n", _address_limit >> 20);
          return false;
        }
      if (r.end() >= _address_limit)
        {
          printf("  Limiting '%s' region ", _name);
          r.print();
          r.end(_address_limit - 1);
          printf(" to ");
          r.print();
          printf(" due to %lld MB address limit\n", _address_limit >> 20);
        }
    }

  if (_combined_size >= _size_limit)
    {
      printf("  Dropping '%s' region ", _name);
      r.print();
      printf(" due to %lld MB size limit\n", _size_limit >> 20);
      return false;
    }
  // Compared as a remainder, so that a huge region cannot wrap the sum past the limit.
  if (r.size() > _size_limit - _combined_size)
    {
      printf("  Limiting '%s' region ", _name);
      r.print();
      r.end(r.begin() + (_size_limit - _combined_size) - 1);
      printf(" to ");
      r.print();
      printf(" due to %lld MB size limit\n", _size_limit >> 20);
    }
  return true;
}

void Region_list::add(Region r, bool may_overlap)
{
  if (admit(r))
    add_nolimitcheck(r, may_overlap);
}

void Region_list::add_contents(Region r, bool may_overlap)
{
  if (admit(r))
    insert(r, may_overlap);
}

void Region_list::add_nolimitcheck(Region r, bool may_overlap)
{
  if (r.begin() != r.end())
    insert(r, may_overlap);
}

void Region_list::insert(const Region& r, bool may_overlap)
{
  if (_entries_end == _storage_end)
    {
      optimize();
      if (_entries_end == _storage_end)
        panic("Quillmark: %s: Region overflow\n", "add_nolimitcheck");
    }

  Region* slot = _entries_end;
  if (!empty() && r.begin() <= (_entries_end - 1)->end())
    {
      slot = first_reaching(r.begin());
      // With sorted, disjoint entries this one neighbour is the only possible overlap.
      if (!may_overlap && r.end() >= slot->begin())
        overlap_panic(r, *slot);
      // Every entry in front of the slot ends below r's begin: only the slot can be out of
      // order with r.
      if (r.begin() > slot->begin() || r.end() > slot->end())
        _in_order = false;
      memmove(slot + 1, slot, static_cast<unsigned long>(_entries_end - slot) * sizeof *slot);
    }

  *slot = r;
  ++_entries_end;
  _combined_size += r.size();
}

void Region_list::overlap_panic(const Region& r, const Region& existing) const
{
  printf("  New region for list %s:\t", _name);
  r.dump();
  printf("  overlaps with:         \t");
  existing.dump();
  dump();
  panic("region overlap");
}

void Region_list::remove(Region* pos)
{
  for (Region* p = pos; p + 1 < _entries_end; ++p)
    *p = *(p + 1);
  --_entries_end;
}

void Region_list::remove_named(const char* name)
{
  Region* kept = _entries;
  for (const Region* p = _entries; p != _entries_end; ++p)
    if (p->name() != name)
      *kept++ = *p;
  _entries_end = kept;
  // The loader deletes the module regions that segments were allowed to overlap: the rest may
  // be in order again.
  if (!_in_order)
    _in_order = in_order(_entries, _entries_end);
}

bool Region_list::sub(const Region& r)
{
  Region* p = contains(r);
  if (!p)
    return false;

  Region tail = *p;
  bool keeps_tail = p->begin() != r.begin() && p->end() != r.end();
  if (p->begin() == r.begin())
    {
      if (p->end() == r.end())
        {
          remove(p);
          return true;
        }
      p->begin(r.end() + 1);
    }
  else
    p->end(r.begin() - 1);
  // Cut where it overlaps a neighbour, the entry may now begin above the next one or end below
  // the one before.
  if (_in_order)
    _in_order = in_order(p == _entries ? p : p - 1, p + 1 == _entries_end ? _entries_end : p + 2);
  if (keeps_tail)
    {
      tail.begin(r.end() + 1);
      // Every byte of the tail is as taken as before the cut, a single one too.
      add_contents(tail);
    }
  return true;
}

// Equal attributes, and q starting no later than the page after p's rounded-up end.
static bool mergeable(const Region& p, const Region& q)
{
  return p.type() == q.type() && p.subtype() == q.subtype() && p.name() == q.name()
         && p.kip_flag() == q.kip_flag()
         && round_down(q.begin(), page_size) <= round_up(p.end(), page_size);
}

// Overlapping insertions may leave an entry in front of one that begins lower. Merging walks
// neighbours, so only in the order of begin do overlapping entries end as exactly their union.
// Stable, and linear on the nearly sorted storage that insertion leaves.
void Region_list::sort_by_begin()
{
  for (Region* p = _entries; p != _entries_end; ++p)
    {
      Region r = *p;
      Region* q = p;
      for (; q != _entries && (q - 1)->begin() > r.begin(); --q)
        *q = *(q - 1);
      *q = r;
    }
}

// One pass that compacts as it goes: `p` is the last entry kept, and each next entry either
// merges into it or is kept behind it, so no merge shifts the rest of the list.
void Region_list::optimize()
{
  if (!empty())
    {
      sort_by_begin();
      Region* p = _entries;
      for (const Region* q = _entries + 1; q != _entries_end; ++q)
        if (mergeable(*p, *q))
          {
            // An entry that overlapping insertion left inside p must not shorten it.
            if (q->end() > p->end())
              p->end(q->end());
          }
        else
          *++p = *q;
      _entries_end = p + 1;
    }
  // Sorted by begin now, but an entry of other attributes may end inside the one before it.
  _in_order = in_order(_entries, _entries_end);
}

bool Region_list::in_order(const Region* first, const Region* last) const
{
  for (const Region* p = first; p + 1 < last; ++p)
    if (p->begin() > (p + 1)->begin() || p->end() > (p + 1)->end())
      return false;
  return true;
}

Region* Region_list::first_reaching(unsigned long long address) const
{
  Region* lo = _entries;
  if (!_in_order)
    {
      while (lo != _entries_end && lo->end() < address)
        ++lo;
      return lo;
    }
  Region* hi = _entries_end;
  while (lo != hi)
    {
      Region* mid = lo + (hi - lo) / 2;
      if (mid->end() < address)
        lo = mid + 1;
      else
        hi = mid;
    }
  return lo;
}

// Out of order, a search walks the entries in storage order.
template <typename Match>
static Region* first_match(Region* from, Region* end, Match match)
{
  for (Region* p = from; p != end; ++p)
    if (match(*p))
      return p;
  return nullptr;
}

// In order, the entries from first_reaching(r.begin()) on all reach r, so the first of them at
// or after `from` overlaps r if any entry there does: the later ones begin no lower.
Region* Region_list::find(const Region& r, Region* from)
{
  if (!_in_order)
    return first_match(from, _entries_end, [&r](const Region& p) { return p.overlaps(r); });
  Region* p = first_reaching(r.begin());
  if (p < from)
    p = from;
  return p != _entries_end && p->begin() <= r.end() ? p : nullptr;
}

// In order, the entries in front of first_reaching(r.end()) end too early, and the later ones
// begin no lower than it: it contains r if any entry does.
Region* Region_list::contains(const Region& r)
{
  if (!_in_order)
    return first_match(_entries, _entries_end, [&r](const Region& p) { return p.contains(r); });
  Region* p = first_reaching(r.end());
  return p != _entries_end && p->contains(r) ? p : nullptr;
}

unsigned long long Region_list::find_free(const Region& block, unsigned long long size,
                                          unsigned align_bits)
{
  const unsigned long long alignment = 1ull << align_bits;
  unsigned long long from = block.begin();
  for (;;)
    {
      unsigned long long a = round_up(from, alignment);
      // No fit when rounding or the candidate's end would pass the top of the address space;
      // a size of 0 goes on to the assertion of start_size.
      if (a < from || a > block.end() || (size && size - 1 > block.end() - a))
        return 0;

      Region* p = find(Region::start_size(a, size));
      if (!p)
        return a;
      if (p->end() >= block.end())
        return 0;
      from = p->end() + 1;
    }
}

void Region_list::dump() const
{
  printf("Regions of list '%s'\n", _name);

  // In ascending order of begin, whatever order overlapping insertions left in storage: the
  // k-th line is the entry with the lowest begin at or above a threshold (the earliest of equal
  // ones), after which the threshold passes its begin; with none left, the k-th slot. Walked
  // on the entries sorted by begin and slot, each line takes the next one above the threshold.
  static unsigned short order[max_capacity];
  unsigned count = static_cast<unsigned>(_entries_end - _entries);
  for (unsigned i = 0; i < count; ++i)
    order[i] = static_cast<unsigned short>(i);
  heap_sort(order, count, [this](unsigned short a, unsigned short b) {
    return _entries[a].begin() < _entries[b].begin() || (_entries[a].begin() == _entries[b].begin() && a < b);
  });

  unsigned long long threshold = 0;
  unsigned next = 0;
  for (unsigned k = 0; k < count; ++k)
    {
      while (next < count && _entries[order[next]].begin() < threshold)
        ++next;
      if (next == count)
        {
          _entries[k].dump();
          continue;
        }
      const Region& r = _entries[order[next]];
      r.dump();
      threshold = r.begin() + 1;
      // A begin at the top of the address space takes the threshold round to 0.
      if (!threshold)
        next = 0;
    }
}
