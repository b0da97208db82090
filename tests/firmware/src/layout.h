/* Address map of the zcu102 test firmware.
 *
 * The emulated board has RAM from 0 up to its size (64 MiB to 2 GiB, a power of two); within
 * the low 2 GiB DDR window a smaller RAM repeats, as the board's RAM probe expects. The
 * firmware lives in the top FW_SIZE bytes of that RAM, as UEFI firmware on a board does after
 * relocating itself, so it runs wherever the runner (tools/qemu/quillmark-qemu) placed it.
 *
 * The runner's mailbox lies in QEMU's high DDR window, which the emulated board does not have:
 * the parameters and the .efi file it hands over, and the firmware's snapshot of its own memory,
 * which the runner compares with what that memory holds when the run ends. Nothing the loaded
 * image can reach without knowing of it, so a stray write of the image cannot hide its trace. */
#ifndef LAYOUT_H
#define LAYOUT_H

#define DDR_LOW_END        0x80000000UL
#define MIB                0x100000UL

/* The firmware's code, data, translation tables and stack: the top of RAM. */
#define FW_SIZE            (2 * MIB)

/* The runner's mailbox, in order: the parameter words, the firmware's report of its ranges,
 * the snapshot of those ranges, the raw .efi file. */
#define MAILBOX_BASE       0x800000000UL
#define MAILBOX_PARAMS     (MAILBOX_BASE + 0x0000)
#define MAILBOX_REPORT     (MAILBOX_BASE + 0x1000)
#define MAILBOX_SNAPSHOT   (MAILBOX_BASE + MIB)
#define MAILBOX_IMAGE      (MAILBOX_BASE + 4 * MIB)
/* Mapped in 1 GiB blocks: the largest .efi file the mailbox holds ends below its end. */
#define MAILBOX_SIZE       (2048 * MIB)

/* The lowest place for the image: above the test programs' link addresses (2 to 9 MiB). */
#define IMAGE_LOW_BASE     (16 * MIB)
/* Page-aligned placements; the middle one is aligned to this too. */
#define IMAGE_ALIGN        0x10000UL

#define CONSOLE_UART_BASE  0xFF000000UL

/* The board's reset registers: trapped by leaving their page unmapped. The runtime services
 * use them, so the memory map reports their page as memory-mapped I/O. */
#define RESET_PAGE         0xF8000000UL
#define RESET_UNLOCK_REG   0xF8000008UL
#define RESET_UNLOCK_VALUE 0xDF0DU
#define RESET_CTRL_REG     0xF8000200UL
#define RESET_CTRL_VALUE   1U

#define DEVICE_BASE        0xF8000000UL

#define PAGE_SIZE          0x1000UL

#endif
