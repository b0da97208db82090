// The kernel's entry: the loader calls it as a procedure without arguments, at the exception
// level the firmware started the loader in. It takes a stack of its own (the loader's lies in
// memory the kernel may reuse) and masks interrupts, since nothing here handles one.
        .section .text.start, "ax"
        .globl  _start
        .type   _start, %function
_start:
        msr     DAIFSet, #0xf
        adrp    x0, stack_top
        add     x0, x0, :lo12:stack_top
        mov     sp, x0
        b       kernel_main
        .size   _start, . - _start

        .section .bss.stack, "aw", %nobits
        .balign 16
        .space  8192
stack_top:
