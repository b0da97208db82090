// Entry of the test kernel: called by the loader as a function without arguments, at EL1 or
// EL2, with the MMU and the caches as the firmware left them. It never returns.

        .section .text.tk_start, "ax"
        .globl  tk_start
        .type   tk_start, %function
tk_start:
        // DAIF is reported as the loader left it; then all is masked, as nothing here handles
        // an interrupt.
        mrs     x19, DAIF
        msr     DAIFSet, #0xf
        adrp    x0, stack_top
        add     x0, x0, :lo12:stack_top
        mov     sp, x0
        bl      tk_self_relocate
        cbz     w0, 3f
        adr     x0, vectors
        mrs     x1, CurrentEL
        cmp     x1, #(2 << 2)
        b.eq    1f
        msr     VBAR_EL1, x0
        b       2f
1:      msr     VBAR_EL2, x0
2:      isb
        mov     x0, x19
        bl      tk_kernel_main
3:      mov     w0, #4                  // exit status: a relocation it cannot apply
        bl      semihost_exit
        .size   tk_start, . - tk_start

// Any exception ends the run with a report line; the handler gets ESR, ELR and FAR of the
// current exception level and starts over on the top of the stack.
        .type   exception, %function
exception:
        adrp    x0, stack_top
        add     x0, x0, :lo12:stack_top
        mov     sp, x0
        mrs     x3, CurrentEL
        cmp     x3, #(2 << 2)
        b.eq    1f
        mrs     x0, ESR_EL1
        mrs     x1, ELR_EL1
        mrs     x2, FAR_EL1
        b       tk_exception
1:      mrs     x0, ESR_EL2
        mrs     x1, ELR_EL2
        mrs     x2, FAR_EL2
        b       tk_exception
        .size   exception, . - exception

        .balign 2048
vectors:
        .rept   16
        .balign 128
        b       exception
        .endr

        .section .bss.tk_stack, "aw", %nobits
        .balign 16
        .space  16384
stack_top:
