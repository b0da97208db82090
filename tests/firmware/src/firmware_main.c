/* Boot flow: console, vectors, mapping, image placement, EFI tables, then the image's entry.
 * The image never gets control back to the firmware except through the services, the reset
 * trap, an exception, or by returning; each of these ends QEMU with its own status. */
#include <efi.h>

#include "boot_params.h"
#include "cpu.h"
#include "exceptions.h"
#include "exit_status.h"
#include "layout.h"
#include "memory_map.h"
#include "mmu.h"
#include "pe_image.h"
#include "semihosting.h"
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

static uint64_t ram_bytes(uint32_t ram_mib)
{
    if (ram_mib == 0)
        return DDR_LOW_END;
    /* The mapping aliases in 2 MiB blocks. */
    if (ram_mib < 2 || ram_mib > (DDR_LOW_END >> 20) || (ram_mib & (ram_mib - 1)))
        fail("RAM size must be a power of two from 2 to 2048 MiB", "");
    return (uint64_t)ram_mib << 20;
}

void firmware_main(void)
{
    uart_init();
    exceptions_install();
    const Boot_params params = *boot_params();
    const uint64_t ram = ram_bytes(params.ram_mib);
    mmu_enable(ram);

    if (params.image_size == 0 || params.image_size > FW_RAW_IMAGE_LIMIT - FW_RAW_IMAGE_BASE)
        fail("no image at the raw image address", "");
    Pe_image image;
    const uint64_t load_limit = ram < FW_WINDOW_BASE ? ram : FW_WINDOW_BASE;
    const char *error = pe_image_load((const uint8_t *)FW_RAW_IMAGE_BASE, params.image_size,
                                      IMAGE_LOAD_BASE, load_limit, &image);
    if (error)
        fail("cannot load the image: ", error);
    sync_icache(image.base, image.base + image.size);
    memory_map_init(&image, ram);

    uart_puts("FW: zcu102 test firmware at EL");
    uart_put_dec(current_el());
    uart_puts(", RAM ");
    uart_put_dec(ram >> 20);
    uart_puts(" MiB, image at ");
    uart_put_hex(image.base);
    uart_puts("\r\n");

    const Efi_handoff handoff = system_table_init(&image, !(params.flags & Boot_flag_no_acpi));
    const EFI_STATUS status = ((Image_entry)image.entry)(handoff.image_handle, handoff.system_table);

    uart_puts("FW: image returned status ");
    uart_put_hex(status);
    uart_puts("\r\n");
    semihosting_exit(Exit_image_returned);
}
