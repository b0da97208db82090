// The test kernel's information pages (one per node, 4096 bytes apart) and its kernel options
// records (192 bytes each). TK_NODES is the number of nodes (1 or 2); TK_HYP adds the feature
// "arm:hyp"; TK_NO_VERSION leaves the version text empty. The loader fills them in place; the
// kernel reports what it finds here.

#define KIP_MAGIC       0x4be67156      // "Vq", 0xE6, "K"
#define KIP_VERSION     0x87014444      // bits 16 to 23 are free; 0x01 checks that they stay free
#define MD_OFFSET       0x300
#define MD_SLOTS        64
#define STRINGS_OFFSET  0x700           // behind the 64 descriptor slots

        .macro  kip node
0:      .word   KIP_MAGIC
        .org    0b + 8
        .word   KIP_VERSION
        .org    0b + 16
        .byte   STRINGS_OFFSET / 16
        .org    0b + 25
        .byte   \node
        .org    0b + 168
        .word   MD_SLOTS
        .word   MD_OFFSET
        .org    0b + STRINGS_OFFSET
#if TK_NO_VERSION
        .byte   0
#else
        .asciz  "TK boot test kernel"
#endif
        .asciz  "utest_opts=################"
#if TK_HYP
        .asciz  "arm:hyp"
#endif
        .byte   0
        .org    0b + 4096
        .endm

        .macro  kernel_options node
0:      .ascii  "CKqV"
        .word   4                       // version
        .org    0b + 188
        .word   \node
        .org    0b + 192
        .endm

        .section .tk.kip, "aw"
        .balign 4096
        .globl  tk_kip
        .hidden tk_kip
tk_kip:
        kip     0
#if TK_NODES > 1
        kip     1
#endif

        // Without a segment of its own the record is taken from the page behind node 0's KIP,
        // which is where this section starts when there is one node.
        .section .tk.kernel_options, "aw"
        .balign 4096
        .globl  tk_kernel_options
        .hidden tk_kernel_options
tk_kernel_options:
        kernel_options 0
#if TK_NODES > 1
        kernel_options 1
#endif
