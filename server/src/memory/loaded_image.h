#pragma once

// The loader's own image as the firmware placed it: the headers at `begin`, then code, data and
// the boot image. The firmware's account of it is the one truth: both boards enter through the
// firmware, which has parsed the headers and reserved exactly these pages, and its memory map
// marks them as loader memory like the pools its library allocates.
struct Loaded_image
{
  unsigned long long begin;
  unsigned long long end; // one past the image's last byte
};
