/* EFI application that exercises what the loader needs from the zcu102 test firmware and
 * reports it, one "probe:" line per item. A key typed on the console then picks how it ends,
 * so that each of the firmware's ways out can be checked. */
#include <efi.h>
#include <efilib.h>

#include "cpu.h"

#define RESET_UNLOCK_REG ((volatile UINT32 *)0xF8000008UL)
#define RESET_CTRL_REG   ((volatile UINT32 *)0xF8000200UL)
#define UNMAPPED_ADDRESS ((volatile UINT32 *)0x80000000UL)

static void report_cpu(void)
{
    const UINT64 sctlr = read_el_reg(sctlr);
    Print(L"probe: el=%d mmu=%d dcache=%d\n", current_el(), (int)(sctlr & 1),
          (int)((sctlr >> 2) & 1));
}

static void report_loaded_image(EFI_HANDLE image)
{
    EFI_LOADED_IMAGE *li;
    EFI_STATUS s = uefi_call_wrapper(BS->HandleProtocol, 3, image, &LoadedImageProtocol,
                                     (VOID **)&li);
    if (EFI_ERROR(s)) {
        Print(L"probe: no loaded image: %r\n", s);
        return;
    }
    Print(L"probe: image base=0x%lx size=0x%lx\n", (UINT64)li->ImageBase, li->ImageSize);
}

static void report_memory_map(void)
{
    UINTN entries, key, size;
    UINT32 version;
    UINT8 *map = (UINT8 *)LibMemoryMap(&entries, &key, &size, &version);
    if (!map) {
        Print(L"probe: no memory map\n");
        return;
    }
    Print(L"probe: memory map entries=%d descriptor_size=%d version=%d\n", entries, size,
          version);
    for (UINTN i = 0; i < entries; i++) {
        EFI_MEMORY_DESCRIPTOR *d = (EFI_MEMORY_DESCRIPTOR *)(map + i * size);
        Print(L"probe: mm type=%d start=0x%lx pages=0x%lx\n", d->Type, d->PhysicalStart,
              d->NumberOfPages);
    }
    UINTN too_small = size;
    EFI_STATUS s = uefi_call_wrapper(BS->GetMemoryMap, 5, &too_small,
                                     (EFI_MEMORY_DESCRIPTOR *)map, &key, &size, &version);
    Print(L"probe: one-descriptor buffer: %r, needs %d\n", s, too_small);
}

/* The current map in a buffer of the probe's own, so that reading it allocates nothing. */
static UINT8 map_buffer[16384];

static UINTN current_map(UINTN *key, UINTN *descriptor_size)
{
    UINTN size = sizeof map_buffer;
    UINT32 version;
    if (EFI_ERROR(uefi_call_wrapper(BS->GetMemoryMap, 5, &size,
                                    (EFI_MEMORY_DESCRIPTOR *)map_buffer, key, descriptor_size,
                                    &version)))
        return 0;
    return size / *descriptor_size;
}

static UINT32 type_at(EFI_PHYSICAL_ADDRESS address)
{
    UINTN key, step;
    const UINTN entries = current_map(&key, &step);
    for (UINTN i = 0; i < entries; i++) {
        EFI_MEMORY_DESCRIPTOR *d = (EFI_MEMORY_DESCRIPTOR *)(map_buffer + i * step);
        if (d->PhysicalStart <= address && address < d->PhysicalStart + d->NumberOfPages * 4096)
            return d->Type;
    }
    return ~0u;
}

static UINTN map_key(void)
{
    UINTN key = 0, step;
    current_map(&key, &step);
    return key;
}

/* Each pool allocation shows in the map with its type, and every change moves the key. */
static void report_allocation(EFI_MEMORY_TYPE type)
{
    const UINTN before = map_key();
    VOID *buffer;
    EFI_STATUS s = uefi_call_wrapper(BS->AllocatePool, 3, type, 5000, &buffer);
    const UINTN allocated = map_key();
    const UINT32 seen = EFI_ERROR(s) ? ~0u : type_at((EFI_PHYSICAL_ADDRESS)buffer);
    EFI_STATUS f = uefi_call_wrapper(BS->FreePool, 1, buffer);
    const UINTN freed = map_key();
    Print(L"probe: pool of type %d: %r, in memory of type %d, freed: %r, then type %d; "
          L"key moved: %a, %a\n", type, s, seen, f, type_at((EFI_PHYSICAL_ADDRESS)buffer),
          allocated != before ? "yes" : "no", freed != allocated ? "yes" : "no");
}

/* A key older than the last allocation is refused; the current one ends the boot services. */
static void exit_boot_services(EFI_HANDLE image)
{
    const UINTN stale = map_key();
    VOID *buffer;
    uefi_call_wrapper(BS->AllocatePool, 3, EfiLoaderData, 16, &buffer);
    EFI_STATUS s = uefi_call_wrapper(BS->ExitBootServices, 2, image, stale);
    Print(L"probe: ExitBootServices with a stale key: %r\n", s);
    s = uefi_call_wrapper(BS->ExitBootServices, 2, image, map_key());
    if (EFI_ERROR(s))
        Print(L"probe: ExitBootServices with the current key: %r\n", s);
}

static void report_acpi(void)
{
    EFI_GUID acpi20 = ACPI_20_TABLE_GUID;
    VOID *rsdp;
    if (EFI_ERROR(LibGetSystemConfigurationTable(&acpi20, &rsdp))) {
        Print(L"probe: no acpi2 table\n");
        return;
    }
    const UINT8 *p = rsdp;
    UINT8 sum = 0;
    for (int i = 0; i < 36; i++)
        sum += p[i];
    Print(L"probe: acpi2 rsdp=0x%lx signature=%.8a revision=%d sum=%d\n", (UINT64)rsdp, p,
          p[15], sum);
}

static void report_variable(void)
{
    VOID *v = LibGetVariable(L"BootOrder", &EfiGlobalVariable);
    Print(L"probe: variable BootOrder %a\n", v ? "found" : "not found");
}

/* The board's own probe: which power of two, from 512 MiB on, reads back address 0. */
static void report_ram_wrap(void)
{
    volatile UINT64 *zero;
    /* Hidden from the compiler, which would otherwise turn a store through 0 into a trap. */
    __asm__("" : "=r"(zero) : "0"(0UL));
    for (UINT64 a = 0x20000000; a < 0x80000000; a <<= 1)
        *(volatile UINT64 *)a = 0;
    *zero = 0x12345678;
    for (UINT64 a = 0x20000000; a < 0x80000000; a <<= 1)
        if (*(volatile UINT64 *)a == 0x12345678) {
            Print(L"probe: ram wraps at 0x%lx\n", a);
            return;
        }
    Print(L"probe: ram does not wrap\n");
}

static void semihosting_exit(UINT64 status)
{
    UINT64 block[2] = { 0x20026, status };
    register UINT64 op __asm__("x0") = 0x20;
    register UINT64 *arg __asm__("x1") = block;
    __asm__ volatile("hlt #0xf000" : "+r"(op) : "r"(arg) : "memory");
}

static void report_idle_input(void)
{
    EFI_INPUT_KEY key;
    EFI_STATUS s = uefi_call_wrapper(ST->ConIn->ReadKeyStroke, 2, ST->ConIn, &key);
    Print(L"probe: before the prompt: %r\n", s);
}

/* A block descriptor in a level-1 entry that maps nothing the firmware uses. */
static void write_translation_table(void)
{
    ((volatile UINT64 *)(read_el_reg(ttbr0) & ~0xFFFUL))[40] = 1;
}

static CHAR16 wait_key(void)
{
    EFI_INPUT_KEY key;
    Print(L"probe: key? ");
    while (uefi_call_wrapper(ST->ConIn->ReadKeyStroke, 2, ST->ConIn, &key) == EFI_NOT_READY)
        ;
    Print(L"\nprobe: key 0x%x\n", key.UnicodeChar);
    return key.UnicodeChar;
}

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);
    Print(L"EFI hello\n");
    report_cpu();
    report_loaded_image(image);
    report_memory_map();
    report_acpi();
    report_variable();
    report_ram_wrap();
    report_idle_input();
    report_allocation(EfiLoaderData);
    report_allocation(EfiBootServicesData);
    for (;;) {
        switch (wait_key()) {
        case 'r': /* the board's reset request */
            *RESET_UNLOCK_REG = 0xDF0D;
            *RESET_CTRL_REG = 1;
            break;
        case 'w': /* the two writes swapped */
            *RESET_CTRL_REG = 1;
            *RESET_UNLOCK_REG = 0xDF0D;
            break;
        case 's': /* the firmware's own reset service */
            uefi_call_wrapper(RT->ResetSystem, 4, EfiResetCold, EFI_SUCCESS, 0, NULL);
            break;
        case 'f':
            Print(L"probe: read 0x%x\n", *UNMAPPED_ADDRESS);
            break;
        case 'q':
            return EFI_ABORTED;
        case 'p': /* what the test kernel reports when every check passed */
            Print(L"TK: result PASS\n");
            semihosting_exit(0);
            break;
        case 'k':
            Print(L"TK: result FAIL probe\n");
            semihosting_exit(7);
            break;
        case 'z': /* a clean exit without the kernel's report */
            semihosting_exit(0);
            break;
        case 'a': /* boot services after ExitBootServices: a service of its own */
            exit_boot_services(image);
            uefi_call_wrapper(BS->AllocatePool, 3, EfiLoaderData, 16, &image);
            break;
        case 't': /* ... one of the firmware's shared stubs */
            exit_boot_services(image);
            uefi_call_wrapper(BS->Stall, 1, 1);
            break;
        case 'o': /* ... the console */
            exit_boot_services(image);
            Print(L"probe: printed after ExitBootServices\n");
            break;
        case 'y': /* the runtime services stay */
            exit_boot_services(image);
            uefi_call_wrapper(RT->ResetSystem, 4, EfiResetCold, EFI_SUCCESS, 0, NULL);
            break;
        case 'c': /* the firmware's code written, then a passing end */
            *(volatile UINT8 *)BS->AllocatePool ^= 1;
            Print(L"TK: result PASS\n");
            semihosting_exit(0);
            break;
        case 'u': /* on U-Boot: its code written between the loader's first line and its
                   * hand-off line, where the runner's check of U-Boot's memory begins and ends;
                   * the keys wait for the runner, which types them once it has looked */
            Print(L"EFI Vq::Quillmark\n");
            wait_key();
            *(volatile UINT8 *)BS->AllocatePool ^= 1;
            Print(L"  Starting kernel probe\n");
            wait_key();
            Print(L"TK: result PASS\n");
            semihosting_exit(0);
            break;
        case 'd': /* the firmware's translation tables written */
            write_translation_table();
            Print(L"TK: result PASS\n");
            semihosting_exit(0);
            break;
        }
        Print(L"probe: still running\n");
    }
}
