/*
 * Feeds byte blocks, some written out by hand and some made by encode_attributes, through
 * Attribute_block and compares the records that come back. The hand-made blocks pin down the byte
 * format and where a walk must stop; the encoded ones show that writer and reader agree. A reader
 * gets the block's start and its limit from at(), then next() steps through the records or find()
 * looks for a key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes.h"
#include "modules/attribute_block.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The records behind "ATTR" that a walk bounded by the block's last byte yields.
std::vector<Attribute> walk(const Bytes& block)
{
  Attribute_block reader = Attribute_block::at(block.data(), block.data() + block.size());
  std::vector<Attribute> out;
  Attribute_block::Record r;
  while (reader.next(&r))
    out.push_back({std::string(r.key, r.key + r.key_length), std::string(r.value, r.value + r.value_length)});
  return out;
}

Bytes block_of(std::initializer_list<unsigned char> records)
{
  Bytes b = {'A', 'T', 'T', 'R'};
  b.insert(b.end(), records);
  return b;
}

} // namespace

// Bit 7 of the tag marks a record. Bits 0 and 1 give the width of the key length and bits 2 and 3
// that of the value length, as powers of two: 0x85 has 1 in both, so 2 + 2 length bytes follow the
// tag and the header takes 5 bytes.
TEST(Attribute_block, tag_widths_and_end_byte)
{
  struct Case
  {
    const char* what;
    Bytes block;
    std::vector<Attribute> records;
  } cases[] = {
    {"end byte right behind the magic", block_of({0x00, 0x80, 1, 1, 'k', 'v'}), {}},
    {"any end byte with bit 7 clear", block_of({0x7f}), {}},
    {"0x80: one-byte lengths", block_of({0x80, 1, 2, 'k', 'v', 'w', 0}), {{"k", "vw"}}},
    {"0x85: two-byte lengths, header of 5 bytes",
     block_of({0x85, 2, 0, 1, 0, 'a', 'b', 'c', 0}), {{"ab", "c"}}},
    {"0x8F: eight-byte lengths, header of 17 bytes",
     block_of({0x8f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0}), {{"x", ""}}},
    {"0x82 and bits 4 to 6: a four-byte key length, a one-byte value length",
     block_of({0xf2, 1, 0, 0, 0, 1, 'k', 'v', 0x80, 0, 0, 0}), {{"k", "v"}, {"", ""}}},
    {"a missing magic gives no records", Bytes{'A', 'T', 'T', 'X', 0x80, 1, 1, 'k', 'v', 0}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walk(c.block), c.records) << c.what;
}

// The blocks open with a whole record k=v, so the expected result shows that the walk keeps what
// it has read and drops just the broken record.
TEST(Attribute_block, a_record_running_past_the_limit_ends_the_walk)
{
  struct Case
  {
    const char* what;
    Bytes block;
  } cases[] = {
    {"tag byte is the last byte", block_of({0x80, 1, 1, 'k', 'v', 0x80})},
    {"length fields cut off", block_of({0x80, 1, 1, 'k', 'v', 0x8f, 1, 0, 0})},
    {"key runs past", block_of({0x80, 1, 1, 'k', 'v', 0x80, 9, 0, 'a', 'b'})},
    {"value runs past", block_of({0x80, 1, 1, 'k', 'v', 0x80, 1, 9, 'a', 'b'})},
    {"lengths that overflow an address",
     block_of({0x80, 1, 1, 'k', 'v', 0x8f, 1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
               0xff, 0xff, 'a'})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walk(c.block), (std::vector<Attribute>{{"k", "v"}})) << c.what;
}

TEST(Attribute_block, find_compares_whole_keys_and_takes_the_first)
{
  // One shorter and one longer key stand in front of "nodes", so a comparison over too few bytes
  // would return a or b instead of c.
  Bytes block = encode_attributes({{"node", "a"}, {"nodesX", "b"}, {"nodes", "c"}, {"nodes", "d"}});
  struct Case
  {
    const char* key;
    bool found;
    std::string value;
  } cases[] = {{"nodes", true, "c"}, {"node", true, "a"}, {"nodesX", true, "b"}, {"nodesY", false, ""},
               {"", false, ""}};
  for (const Case& c : cases)
    {
      Attribute_block reader = Attribute_block::at(block.data(), block.data() + block.size());
      Attribute_block::Record r;
      ASSERT_EQ(reader.find(c.key, &r), c.found) << c.key;
      if (c.found)
        {
          EXPECT_EQ(std::string(r.value, r.value + r.value_length), c.value) << c.key;
        }
    }
}

TEST(Attribute_block, the_encoder_picks_the_narrowest_lengths_the_reader_reads_back)
{
  // A length moves to a wider field just past what the narrower one can hold: 255 fits one byte,
  // 256 takes two, 65536 takes four. So {65535, 65536} has the width codes 1 and 2, and 0x80 + 1 +
  // 2 * 4 = 0x89.
  struct Case
  {
    std::size_t key_length, value_length;
    unsigned char tag;
  } cases[] = {
    {0, 0, 0x80}, {255, 1, 0x80}, {256, 0, 0x81}, {1, 256, 0x84}, {65535, 65536, 0x89}, {3, 70000, 0x88},
  };
  for (const Case& c : cases)
    {
      Attribute a{std::string(c.key_length, 'k'), std::string(c.value_length, 'v')};
      // The small second record comes out right only if the reader steps over exactly the first
      // one's header, key and value.
      Bytes block = encode_attributes({a, {"z", "y"}});
      EXPECT_EQ(block[4], c.tag) << c.key_length << "/" << c.value_length;
      EXPECT_EQ(block.back(), 0);
      EXPECT_EQ(block.size(), encoded_attributes_size({a, {"z", "y"}})) << c.key_length << "/" << c.value_length;
      EXPECT_EQ(walk(block), (std::vector<Attribute>{a, {"z", "y"}})) << c.key_length << "/" << c.value_length;
    }
}
