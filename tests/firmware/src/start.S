/* Reset entry: QEMU's loader device points CPU 0 here; any other core that gets here parks. */
    .section .text.entry, "ax"
    .global _start
_start:
    mrs     x0, mpidr_el1
    tst     x0, #0xff
    b.ne    park

    ldr     x0, =__stack_top
    mov     sp, x0

    /* The loaded image uses FP/SIMD registers (varargs, block copies): stop trapping them. */
    mrs     x0, CurrentEL
    cmp     x0, #(2 << 2)
    b.eq    1f
    mov     x0, #(3 << 20)              /* CPACR_EL1.FPEN: no traps at EL0/EL1 */
    msr     cpacr_el1, x0
    b       2f
1:  mov     x0, #0x33ff                 /* CPTR_EL2: RES1 bits only, TFP clear */
    msr     cptr_el2, x0
2:  isb

    ldr     x0, =__bss_start
    ldr     x1, =__bss_end
3:  cmp     x0, x1
    b.hs    4f
    str     xzr, [x0], #8
    b       3b
4:
    bl      firmware_main
park:
    wfe
    b       park
