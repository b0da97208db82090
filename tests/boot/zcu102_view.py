"""What the zcu102 test firmware reports about memory before it starts the image ("FW: NAME
BEGIN-END", inclusive), and the check of the loader's presetting against it."""
import re

from firmware_view import merged

def ranges(console):
    """Name -> inclusive (begin, end) for the image and each of the firmware's ranges."""
    return {name: (int(b, 16), int(e, 16)) for name, b, e in
            re.findall(r"FW: ([A-Za-z ]+?) 0x([0-9a-f]+)-0x([0-9a-f]+)\r\n", console)}


# Where the runner's --placement asks the firmware to put the image: the first free byte it may
# take at 16 MiB, the last right below the firmware, or half way between, to 64 KiB.
LOW_BASE = 16 << 20
MIDDLE_ALIGN = 0x10000


def placed(placement):
    """A check that the firmware put the image where `placement` says."""
    def check(console, _items, _view):
        fw = ranges(console)
        if "image" not in fw or "code" not in fw:
            return [f"the firmware's ranges are missing: {fw}"]
        (begin, end), top = fw["image"], fw["code"][0]
        high = top - (end + 1 - begin)
        want = {"low": LOW_BASE, "high": high,
                "middle": (LOW_BASE + high) // 2 // MIDDLE_ALIGN * MIDDLE_ALIGN}[placement]
        return [] if begin == want else [f"image at {begin:#x}, {placement} is {want:#x}"]
    return check


def hex_range(r):
    return f"{r[0]:#x}-{r[1]:#x}"


def gaps(taken, begin, end):
    """The inclusive ranges of [begin, end] that no range of `taken` covers."""
    out = []
    for b, e in merged(taken):
        if b > begin:
            out.append((begin, min(b - 1, end)))
        begin = max(begin, e + 1)
    if begin <= end:
        out.append((begin, end))
    return out


def check_preset_fills(console, _items, _view):
    """Presetting fills exactly the free memory: every byte of RAM that is neither in a region
    handed to the kernel, nor the loader's image, nor the firmware's, and nothing else. The
    loader reads the firmware's map into its own image, so no pool of its own is spared."""
    fw = ranges(console)
    if "image" not in fw or "code" not in fw or "stack" not in fw:
        return [f"the firmware's ranges are missing: {fw}"]
    firmware = (fw["code"][0], fw["stack"][1])
    regions = [(int(b, 16), int(e, 16)) for b, e in
               re.findall(r"\r\n    \[ *([0-9a-f]+), *([0-9a-f]+)\] ", console)]
    fills = merged([(int(b, 16), int(e, 16)) for b, e in
                    re.findall(r"Presetting memory +([0-9a-f]+) - +([0-9a-f]+) to ", console)])
    free = gaps(regions + [fw["image"], firmware], 0, firmware[1])
    return [] if fills == free else [
        f"filled {[hex_range(f) for f in fills]}, free {[hex_range(f) for f in free]}"]
