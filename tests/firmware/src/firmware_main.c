/* Boot flow: console, vectors, mapping, image placement, memory map, EFI tables, the snapshot,
 * then the image's entry. The image never gets control back to the firmware except through
 * the services, the reset trap, an exception, or by returning; each of these ends QEMU with
 * its own status. */
#include <efi.h>

#include "boot_params.h"
#include "cpu.h"
#include "exceptions.h"
#include "exit_status.h"
#include "firmware_ranges.h"
#include "layout.h"
#include "memory_map.h"
#include "mmu.h"
#include "pe_image.h"
#include "semihosting.h"
#include "snapshot.h"
#include "system_table.h"
#include "uart.h"

typedef EFI_STATUS (EFIAPI *Image_entry)(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table);

__attribute__((noreturn)) static void fail(const char *what, const char *detail)
{
    uart_puts("FW: ");
    uart_puts(what);
    uart_puts(detail);
    uart_puts("\r\n");
    semihosting_exit(Exit_bad_setup);
}

/* The firmware lives at the top of RAM, where the runner put it. */
static uint64_t ram_bytes(uint32_t ram_mib)
{
    const uint64_t ram = (uint64_t)ram_mib << 20;
    /* The mapping aliases in 2 MiB blocks. */
    if (ram_mib < 64 || ram_mib > (DDR_LOW_END >> 20) || (ram_mib & (ram_mib - 1)))
        fail("RAM size must be a power of two from 64 to 2048 MiB", "");
    if (firmware_base() + FW_SIZE != ram)
        fail("not started at the top of RAM", "");
    return ram;
}

/* Low: above the test programs; high: right below the firmware, where firmware that
 * allocates top-down puts it; middle: half way between. */
static uint64_t image_base(uint32_t placement, uint64_t size)
{
    const uint64_t low = IMAGE_LOW_BASE;
    const uint64_t top = firmware_base();
    if (size > top - low)
        fail("the image does not fit in RAM", "");
    const uint64_t high = (top - size) & ~(PAGE_SIZE - 1);
    switch (placement) {
    case Placement_low:
        return low;
    case Placement_middle:
        return ((low + high) / 2) & ~(IMAGE_ALIGN - 1);
    case Placement_high:
        return high;
    }
    fail("unknown image placement", "");
}

static void print_range(const char *name, uint64_t begin, uint64_t end)
{
    uart_puts("FW: ");
    uart_puts(name);
    uart_puts(" ");
    uart_put_hex(begin);
    uart_puts("-");
    uart_put_hex(end - 1);
    uart_puts("\r\n");
}

void firmware_main(void)
{
    uart_init();
    exceptions_install();
    const Boot_params params = *boot_params();
    const uint64_t ram = ram_bytes(params.ram_mib);
    mmu_enable(ram);
    memory_map_init();

    if (params.image_size == 0 || params.image_size > MAILBOX_SIZE - (MAILBOX_IMAGE - MAILBOX_BASE))
        fail("no image in the mailbox", "");
    Pe_file file;
    const char *error = pe_file_parse((const uint8_t *)MAILBOX_IMAGE, params.image_size, &file);
    if (error)
        fail("cannot load the image: ", error);
    /* The firmware's own allocation, as for any image it loads: the map shows it. */
    EFI_PHYSICAL_ADDRESS base = image_base(params.placement, file.size);
    if (memory_map_allocate_pages(AllocateAddress, EfiLoaderCode,
                                  (file.size + PAGE_SIZE - 1) / PAGE_SIZE, &base) != EFI_SUCCESS)
        fail("cannot load the image: ", "no free RAM at its place");
    Pe_image image;
    error = pe_image_load(&file, base, &image);
    if (error)
        fail("cannot load the image: ", error);
    sync_icache(image.base, image.base + image.size);

    uart_puts("FW: zcu102 test firmware at EL");
    uart_put_dec(current_el());
    uart_puts(", RAM ");
    uart_put_dec(ram >> 20);
    uart_puts(" MiB, image at ");
    uart_put_hex(image.base);
    uart_puts("\r\n");
    print_range("image", image.base, (image.base + image.size + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1));
    const Firmware_range *fw = firmware_ranges();
    for (unsigned i = 0; i < Firmware_range_count; i++)
        print_range(fw[i].name, fw[i].begin, fw[i].end);

    const Efi_handoff handoff = system_table_init(&image, !(params.flags & Boot_flag_no_acpi));
    snapshot_take();
    const EFI_STATUS status = ((Image_entry)image.entry)(handoff.image_handle, handoff.system_table);

    uart_puts("FW: image returned status ");
    uart_put_hex(status);
    uart_puts("\r\n");
    semihosting_exit(Exit_image_returned);
}
