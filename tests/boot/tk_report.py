"""The test kernel's report as the boot tests read it from the console."""
import re


def report(console):
    """The report: a list of (item, {key: value}) in console order."""
    items = []
    for line in console.splitlines():
        m = re.match(r"TK: (\w+)(?: (\d+))?(.*)$", line.rstrip("\r"))
        if not m:
            continue
        fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', m.group(3)))
        fields = {k: v.strip('"') for k, v in fields.items()}
        if m.group(2) is not None:
            fields["index"] = m.group(2)
        items.append((m.group(1), fields))
    return items


def first(items, kind):
    return next((f for k, f in items if k == kind), None)


def memory_descriptors(console):
    """The KIP's memory descriptors, "TK: md" lines with their two raw words, decoded as
    (type, subtype, kip flag, first address, last address)."""
    out = []
    for w0, w1 in re.findall(r"^TK: md 0x([0-9a-f]+) 0x([0-9a-f]+)\r?$", console, re.MULTILINE):
        w0, w1 = int(w0, 16), int(w1, 16)
        out.append((w0 & 0xf, (w0 >> 4) & 0xf, (w0 >> 8) & 1, w0 & ~0x3ff, w1))
    return out
