#pragma once

// The loader's own image as the firmware placed it: its PE headers at `image_base()` and, in
// them, the size the firmware reserved for the image, the boot image included.

// One past the image's last byte. Stops the loader when its headers are not there.
unsigned long long loaded_image_end();
