/*
 * Walks the tagged, variable-length records behind the magic, handing out pointers into the block
 * itself, so nothing is copied and the block must outlive the records. A null position marks a
 * finished walk.
 */
#include "modules/attribute_block.h"

#include <string.h>

#include "modules/boot_image_layout.h"

static unsigned long long load_length(const unsigned char* p, unsigned width)
{
  unsigned long long value = 0;
  for (unsigned i = 0; i < width; ++i)
    value |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return value;
}

Attribute_block Attribute_block::at(const unsigned char* block, const unsigned char* limit)
{
  // The limit is compared first, as a negative distance would turn into a huge unsigned one.
  if (!block || block >= limit || static_cast<unsigned long long>(limit - block) < sizeof attr_magic
      || memcmp(block, attr_magic, sizeof attr_magic) != 0)
    return Attribute_block(nullptr, limit);
  return Attribute_block(block + sizeof attr_magic, limit);
}

bool Attribute_block::next(Record* record)
{
  if (!_pos || _pos >= _limit || !(*_pos & attr_tag_record))
    {
      // Only a byte without the record bit sets the end; a cut-off record leaves it null.
      if (_pos && _pos < _limit)
        _end = _pos + 1;
      _pos = nullptr;
      return false;
    }

  // Tag bits 0110 give a 4-byte key length, a 2-byte value length and a 7-byte header.
  unsigned key_width = 1u << (*_pos & 3);
  unsigned value_width = 1u << ((*_pos >> 2) & 3);
  unsigned long long left = static_cast<unsigned long long>(_limit - _pos);
  unsigned header = 1 + key_width + value_width;
  if (left < header)
    {
      _pos = nullptr;
      return false;
    }
  unsigned long long key_length = load_length(_pos + 1, key_width);
  unsigned long long value_length = load_length(_pos + 1 + key_width, value_width);
  left -= header;
  // Subtracting avoids a sum of two 64-bit lengths that could wrap.
  if (key_length > left || value_length > left - key_length)
    {
      _pos = nullptr;
      return false;
    }

  record->key = _pos + header;
  record->key_length = key_length;
  record->value = record->key + key_length;
  record->value_length = value_length;
  _pos = record->value + value_length;
  return true;
}

// Continues from the current position, so records already passed are not searched again.
bool Attribute_block::find(const char* key, Record* record)
{
  unsigned long long length = strlen(key);
  while (next(record))
    if (record->key_length == length && memcmp(record->key, key, length) == 0)
      return true;
  return false;
}
