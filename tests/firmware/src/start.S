/* Reset entry: QEMU points CPU 0 here, at the base where the runner placed the firmware; any
 * other core that gets here parks. The firmware is linked for 2 GiB of RAM (firmware.ld), so
 * the absolute addresses in its data are moved first, by the distance from there to here. */
#define FW_LINK_BASE         0x7FE00000
#define R_AARCH64_RELATIVE   1027

    /* The address of a symbol wherever the firmware runs. */
    .macro adr_l reg, sym
    adrp    \reg, \sym
    add     \reg, \reg, :lo12:\sym
    .endm

    .section .text.entry, "ax"
    .global _start
_start:
    mrs     x0, mpidr_el1
    tst     x0, #0xff
    b.ne    park

    adr     x0, _start
    ldr     x1, =FW_LINK_BASE
    sub     x9, x0, x1
    adr_l   x2, __rela_start
    adr_l   x3, __rela_end
1:  cmp     x2, x3
    b.hs    2f
    ldp     x4, x5, [x2], #16           /* r_offset, r_info */
    ldr     x6, [x2], #8                /* r_addend */
    cmp     w5, #R_AARCH64_RELATIVE     /* the only kind a static position-independent link makes */
    b.ne    park
    add     x6, x6, x9
    str     x6, [x4, x9]
    b       1b
2:
    adrp    x0, __fw_end
    mov     sp, x0

    /* The loaded image uses FP/SIMD registers (varargs, block copies): stop trapping them. */
    mrs     x0, CurrentEL
    cmp     x0, #(2 << 2)
    b.eq    3f
    mov     x0, #(3 << 20)              /* CPACR_EL1.FPEN: no traps at EL0/EL1 */
    msr     cpacr_el1, x0
    b       4f
3:  mov     x0, #0x33ff                 /* CPTR_EL2: RES1 bits only, TFP clear */
    msr     cptr_el2, x0
4:  isb

    adr_l   x0, __bss_start
    adr_l   x1, __bss_end
5:  cmp     x0, x1
    b.hs    6f
    str     xzr, [x0], #8
    b       5b
6:
    bl      firmware_main
park:
    wfe
    b       park
