// Entry of the root pager and the root task: called by the test kernel as
// void entry(void (*print_line)(const char*)), on the kernel's stack; returns to it.
        .section .text.tk_start, "ax"
        .globl  tk_start
        .type   tk_start, %function
tk_start:
        stp     x29, x30, [sp, #-32]!
        mov     x29, sp
        str     x0, [sp, #16]
        bl      tk_self_relocate
        cbz     w0, 1f
        ldr     x0, [sp, #16]
        bl      tk_program_main
1:      ldp     x29, x30, [sp], #32
        ret
        .size   tk_start, . - tk_start
