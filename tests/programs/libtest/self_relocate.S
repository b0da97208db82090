// bool tk_self_relocate(void): applies the program's relocations for the place it runs at.
// The linker script stores the link-time address of tk_link_address at that very address, so
// its run-time address minus the stored value is the distance the program was moved by.
        .section .text.tk_self_relocate, "ax"
        .globl  tk_self_relocate
        .hidden tk_self_relocate
        .type   tk_self_relocate, %function
tk_self_relocate:
        adrp    x0, tk_link_address
        add     x0, x0, :lo12:tk_link_address
        ldr     x1, [x0]
        sub     x0, x0, x1
        adrp    x1, _DYNAMIC
        add     x1, x1, :lo12:_DYNAMIC
        b       apply_relocations
        .size   tk_self_relocate, . - tk_self_relocate
