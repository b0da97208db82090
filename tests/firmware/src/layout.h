/* Address map of the zcu102 test firmware. The runner (tools/qemu/quillmark-qemu) places
 * the parameter words and the raw .efi file at these addresses, and the linker script puts
 * the firmware itself at FW_BASE. Everything lives in the top 32 MiB of the low 2 GiB DDR
 * window, which holds no power-of-two address the board's RAM probe touches. */
#ifndef LAYOUT_H
#define LAYOUT_H

#define DDR_LOW_END        0x80000000UL

/* Never aliased in the less-RAM mode, and reported as firmware memory. */
#define FW_WINDOW_BASE     0x7E000000UL

/* One page of 32-bit words written by the runner; unset words read as zero. */
#define FW_PARAM_BASE      0x7E000000UL
#define FW_RAW_IMAGE_BASE  0x7E001000UL
#define FW_RAW_IMAGE_LIMIT 0x7FE00000UL

/* Code, data, stack, page tables and pool: 0x7FE00000 to 0x7FFFFFFF. */
#define FW_BASE            0x7FE00000UL

/* Where the PE image runs; page aligned, low enough for the RAM probe to start above it. */
#define IMAGE_LOAD_BASE    0x10000000UL

#define CONSOLE_UART_BASE  0xFF000000UL

/* The board's reset registers: trapped by leaving their page unmapped. */
#define RESET_PAGE         0xF8000000UL
#define RESET_UNLOCK_REG   0xF8000008UL
#define RESET_UNLOCK_VALUE 0xDF0DU
#define RESET_CTRL_REG     0xF8000200UL
#define RESET_CTRL_VALUE   1U

#define DEVICE_BASE        0xF8000000UL

#define PAGE_SIZE          0x1000UL

#endif
