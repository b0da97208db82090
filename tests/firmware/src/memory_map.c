/*
 * Keeps a sorted array of descriptors for RAM, the firmware's ranges and one I/O page, and serves
 * page and pool requests by retyping parts of it. memory_map_init() has to run once before
 * anything else, because it appends to the array without clearing it. allocate() picks a range and
 * a free record, then retype() splits and merges the descriptors and changes the key. release()
 * looks the record up again and retypes the range back to conventional memory. memory_map_get()
 * copies the array out together with the current key.
 */
#include "memory_map.h"

#include "firmware_ranges.h"
#include "layout.h"
#include "mem.h"

/* Larger than EFI_MEMORY_DESCRIPTOR, as real firmware does, so callers must honour the
 * reported stride. */
enum {
    Descriptor_size = 48,
    Max_descriptors = 64,
    Max_allocations = 64,
    First_key = 0x4D4D,
};

/* Types from EfiMaxMemoryType up to the OEM range do not exist. */
#define OEM_TYPES 0x70000000u

#define RAM_ATTRIBUTES (EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB)

/* memory_map_get() writes one descriptor per stride, so a larger descriptor would run into the
   next one. */
_Static_assert(Descriptor_size >= sizeof(EFI_MEMORY_DESCRIPTOR), "stride holds a descriptor");

/* One live allocation. Zero pages marks a free slot, and pool keeps page frees and pool frees from
   matching each other's records. */
typedef struct {
    uint64_t begin, pages;
    int pool;
} Allocation;

/* Sorted by address, adjacent ranges of equal type and attributes merged. */
static FW_STATE EFI_MEMORY_DESCRIPTOR descriptors[Max_descriptors];
static FW_STATE unsigned count;
/* Raised by each successful retype(), so a caller holding an older key can be told that its map is
   stale. */
static FW_STATE UINTN key;
static FW_STATE Allocation allocations[Max_allocations];

static uint64_t end_of(const EFI_MEMORY_DESCRIPTOR *d)
{
    return d->PhysicalStart + d->NumberOfPages * PAGE_SIZE;
}

/* Writes at index count with no check of its own: callers make sure there is room, append in
   ascending address order and pass page-aligned bounds. */
static void append(UINT32 type, uint64_t begin, uint64_t end, UINT64 attributes)
{
    EFI_MEMORY_DESCRIPTOR *d = &descriptors[count++];
    d->Type = type;
    d->PhysicalStart = begin;
    d->VirtualStart = 0;
    d->NumberOfPages = (end - begin) / PAGE_SIZE;
    d->Attribute = attributes;
}

/* Derived from the type alone, so a freed range gets the plain RAM attributes back and can merge
   with free neighbours. */
static UINT64 attributes_of(UINT32 type)
{
    const int runtime = type == EfiRuntimeServicesCode || type == EfiRuntimeServicesData;
    return RAM_ATTRIBUTES | (runtime ? EFI_MEMORY_RUNTIME : 0);
}

/* Compacts in place: out never passes i, so no unread entry is overwritten. Free ranges [0,
   0x1000) and [0x1000, 0x3000) become one descriptor of 3 pages. */
static void merge_neighbours(void)
{
    unsigned out = 0;
    for (unsigned i = 0; i < count; i++) {
        EFI_MEMORY_DESCRIPTOR *last = out ? &descriptors[out - 1] : 0;
        if (last && last->Type == descriptors[i].Type &&
            last->Attribute == descriptors[i].Attribute &&
            end_of(last) == descriptors[i].PhysicalStart)
            last->NumberOfPages += descriptors[i].NumberOfPages;
        else
            descriptors[out++] = descriptors[i];
    }
    count = out;
}

/* Gives [begin, end), which lies inside descriptor i, the type; splits and merges around it. */
static EFI_STATUS retype(unsigned i, uint64_t begin, uint64_t end, UINT32 type)
{
    /* One descriptor becomes at most three, a growth of two. Testing this before any change leaves
       the map intact on failure. */
    if (count + 2 > Max_descriptors)
        return EFI_OUT_OF_RESOURCES;
    /* A copy, since the appends below overwrite slot i. */
    const EFI_MEMORY_DESCRIPTOR old = descriptors[i];
    /* Taking [0x4000, 0x6000) out of [0, 0xA000) gives 3 pieces; taking the whole descriptor gives
       1. */
    const unsigned pieces = 1 + (begin > old.PhysicalStart) + (end < end_of(&old));
    /* The tail has to move before the pieces are written, and source and destination may overlap. */
    memmove(&descriptors[i + pieces], &descriptors[i + 1],
            (count - i - 1) * sizeof descriptors[0]);
    /* append() writes at count, so count points at slot i for a while and is then set to the old
       total plus the added pieces. */
    const unsigned saved = count;
    count = i;
    if (begin > old.PhysicalStart)
        append(old.Type, old.PhysicalStart, begin, old.Attribute);
    append(type, begin, end, attributes_of(type));
    if (end < end_of(&old))
        append(old.Type, end, end_of(&old), old.Attribute);
    count = saved + pieces - 1;
    merge_neighbours();
    key++;
    return EFI_SUCCESS;
}

/* The range must fit in a single descriptor; one that spans two neighbours of different type is
   not found. */
static int containing(uint64_t begin, uint64_t end, unsigned *index)
{
    for (unsigned i = 0; i < count; i++)
        if (descriptors[i].PhysicalStart <= begin && end <= end_of(&descriptors[i])) {
            *index = i;
            return 1;
        }
    return 0;
}

void memory_map_init(void)
{
    /* Memory from zero to the first firmware range starts out free. Nothing sorts the entries, so
       the firmware ranges have to be listed in ascending order, below RESET_PAGE. */
    const Firmware_range *fw = firmware_ranges();
    append(EfiConventionalMemory, 0, fw[0].begin, RAM_ATTRIBUTES);
    for (unsigned i = 0; i < Firmware_range_count; i++)
        append(fw[i].type, fw[i].begin, fw[i].end, attributes_of(fw[i].type));
    append(EfiMemoryMappedIO, RESET_PAGE, RESET_PAGE + PAGE_SIZE,
           EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);
    merge_neighbours();
    key = First_key;
}

UINTN memory_map_key(void)
{
    return key;
}

/* What the caller may allocate: neither free memory itself nor a type that does not exist. */
static int allocatable(EFI_MEMORY_TYPE type)
{
    return type != EfiConventionalMemory && (type < EfiMaxMemoryType || (unsigned)type >= OEM_TYPES);
}

/* The highest conventional range [begin, begin + bytes) that ends at or below limit. */
static int find_free(uint64_t bytes, uint64_t limit, uint64_t *begin)
{
    /* The array is sorted, so the first fit found from the end is the highest. */
    for (unsigned i = count; i-- > 0;) {
        const EFI_MEMORY_DESCRIPTOR *d = &descriptors[i];
        if (d->Type != EfiConventionalMemory || d->PhysicalStart >= limit)
            continue;
        /* A limit inside the range is rounded down to a page: with limit 0x5800 and 0x2000 bytes
           wanted, top is 0x5000 and begin 0x3000. */
        const uint64_t top = end_of(d) < limit ? end_of(d) : limit & ~(PAGE_SIZE - 1);
        if (top - d->PhysicalStart >= bytes) {
            *begin = top - bytes;
            return 1;
        }
    }
    return 0;
}

static Allocation *free_record(void)
{
    for (unsigned i = 0; i < Max_allocations; i++)
        if (!allocations[i].pages)
            return &allocations[i];
    return 0;
}

static EFI_STATUS allocate(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                           EFI_PHYSICAL_ADDRESS *address, int pool)
{
    if (!address || !allocatable(type) || how >= MaxAllocateType)
        return EFI_INVALID_PARAMETER;
    /* Bounding pages first keeps the multiplication below from overflowing. */
    if (pages == 0 || pages > DDR_LOW_END / PAGE_SIZE)
        return EFI_OUT_OF_RESOURCES;
    const uint64_t bytes = pages * PAGE_SIZE;
    uint64_t begin = *address;
    if (how == AllocateAddress && (begin & (PAGE_SIZE - 1)))
        return EFI_NOT_FOUND;
    /* AllocateMaxAddress names the last usable byte, while find_free() takes an exclusive limit,
       hence the + 1: 0x3FFFFFFF becomes 0x40000000. */
    if (how != AllocateAddress && !find_free(bytes, how == AllocateMaxAddress ? begin + 1 : ~0ULL,
                                             &begin))
        return EFI_OUT_OF_RESOURCES;
    unsigned i;
    /* For a fixed address this decides whether the range is free; for the other kinds it only
       finds the index of the descriptor chosen above. */
    if (!containing(begin, begin + bytes, &i) || descriptors[i].Type != EfiConventionalMemory)
        return EFI_NOT_FOUND;
    /* Reserved before the map changes, so a full record table fails without leaving an unrecorded
       allocation. */
    Allocation *record = free_record();
    if (!record)
        return EFI_OUT_OF_RESOURCES;
    const EFI_STATUS status = retype(i, begin, begin + bytes, type);
    if (status != EFI_SUCCESS)
        return status;
    *record = (Allocation){ begin, pages, pool };
    *address = begin;
    return EFI_SUCCESS;
}

/* Only what was allocated, exactly as it was, goes back. */
static EFI_STATUS release(uint64_t begin, uint64_t pages, int pool)
{
    for (unsigned r = 0; r < Max_allocations; r++) {
        Allocation *a = &allocations[r];
        /* A pool free carries no size, so only page frees compare the page count. */
        if (!a->pages || a->begin != begin || a->pool != pool || (!pool && a->pages != pages))
            continue;
        unsigned i;
        if (!containing(a->begin, a->begin + a->pages * PAGE_SIZE, &i))
            break;
        const EFI_STATUS status =
            retype(i, a->begin, a->begin + a->pages * PAGE_SIZE, EfiConventionalMemory);
        /* The record is cleared only after the map has changed; if retype() fails, the allocation
           stays valid and can be freed later. */
        if (status == EFI_SUCCESS)
            a->pages = 0;
        return status;
    }
    return pool ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

EFI_STATUS memory_map_allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                     EFI_PHYSICAL_ADDRESS *address)
{
    return allocate(how, type, pages, address, 0);
}

EFI_STATUS memory_map_free_pages(EFI_PHYSICAL_ADDRESS address, UINTN pages)
{
    return release(address, pages, 0);
}

/* A pool allocation has pages of its own: the map shows each with its type. */
EFI_STATUS memory_map_allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer)
{
    if (!buffer)
        return EFI_INVALID_PARAMETER;
    /* The upper bound also keeps the rounding up to pages from overflowing. One byte takes a whole
       page. */
    if (size == 0 || size > DDR_LOW_END)
        return EFI_OUT_OF_RESOURCES;
    EFI_PHYSICAL_ADDRESS address = 0;
    const EFI_STATUS status =
        allocate(AllocateAnyPages, type, (size + PAGE_SIZE - 1) / PAGE_SIZE, &address, 1);
    *buffer = status == EFI_SUCCESS ? (VOID *)address : 0;
    return status;
}

EFI_STATUS memory_map_free_pool(VOID *buffer)
{
    return buffer ? release((uint64_t)buffer, 0, 1) : EFI_INVALID_PARAMETER;
}

EFI_STATUS memory_map_get(UINTN *map_size, EFI_MEMORY_DESCRIPTOR *map, UINTN *map_key,
                          UINTN *descriptor_size, UINT32 *descriptor_version)
{
    if (!map_size)
        return EFI_INVALID_PARAMETER;
    /* The size is reported even when the buffer is too small, so a first call with size 0 tells
       the caller how much to provide. */
    const UINTN needed = count * Descriptor_size;
    const UINTN offered = *map_size;
    *map_size = needed;
    if (descriptor_size)
        *descriptor_size = Descriptor_size;
    if (descriptor_version)
        *descriptor_version = EFI_MEMORY_DESCRIPTOR_VERSION;
    /* Tested before the null pointers, so that a size query may pass a null map. */
    if (offered < needed)
        return EFI_BUFFER_TOO_SMALL;
    if (!map || !map_key)
        return EFI_INVALID_PARAMETER;
    /* Clears the bytes between the end of each descriptor and the next stride, which the copies
       below do not reach. */
    memset(map, 0, needed);
    for (unsigned i = 0; i < count; i++)
        memcpy((char *)map + i * Descriptor_size, &descriptors[i], sizeof descriptors[i]);
    *map_key = key;
    return EFI_SUCCESS;
}
