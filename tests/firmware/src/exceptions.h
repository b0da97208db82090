#ifndef EXCEPTIONS_H
#define EXCEPTIONS_H

#include <stdint.h>

/* Saved by vectors.S; its offsets are fixed there. */
typedef struct {
    uint64_t x[31];
    uint64_t elr;
    uint64_t spsr;
    uint64_t esr;
    uint64_t far;
    uint64_t pad;
} Exception_frame;

_Static_assert(sizeof(Exception_frame) == 288, "frame layout shared with vectors.S");

/* Points the current exception level's vector base at the firmware's handlers. */
void exceptions_install(void);

void exception_dispatch(Exception_frame *frame, uint64_t kind);

#endif
