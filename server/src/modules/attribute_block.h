#pragma once

// A reader of the records of an attribute block (layout in boot_image_layout.h). The block has
// no length of its own, so the reader is given a limit: a record whose header, key or value
// would reach it ends the walk like the end byte does, instead of reading on.
class Attribute_block
{
public:
  struct Record
  {
    const unsigned char* key;
    unsigned long long key_length;
    const unsigned char* value;
    unsigned long long value_length;
  };

  // `first` is the first record behind the "ATTR" magic, or null for no block.
  Attribute_block(const unsigned char* first, const unsigned char* end) : _pos(first), _limit(end) {}

  // The records behind the magic at `block`; no records if the magic is not there.
  static Attribute_block at(const unsigned char* block, const unsigned char* limit);

  // The next record; false at the end of the block.
  bool next(Record* record);
  // The first record whose key is exactly `key` (bytes and length); false if there is none.
  bool find(const char* key, Record* record);
  // One past the block's end byte, once `next` has returned false; null while the walk goes on
  // and when the limit cut the block short.
  const unsigned char* end() const { return _end; }

private:
  const unsigned char* _pos;
  const unsigned char* _limit;
  const unsigned char* _end = nullptr;
};
