// A root pager or root task that only waits: the kernel starts them, and this kernel does not.
        .section .text.start, "ax"
        .globl  _start
        .type   _start, %function
_start:
        wfe
        b       _start
        .size   _start, . - _start
