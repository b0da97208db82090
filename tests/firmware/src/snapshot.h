/* The snapshot of the firmware's constant memory that the runner checks when the run ends: a
 * report of the ranges at MAILBOX_REPORT and their contents, one after the other, at
 * MAILBOX_SNAPSHOT (layout.h). Record layout, little-endian:
 *   0  "QMFWSNAP"           8 bytes
 *   8  number of ranges     32 bits, then 32 bits of zero
 *  16  per range: begin and end (64 bits each, [begin, end)), name (32 bytes, NUL-padded) */
#ifndef SNAPSHOT_H
#define SNAPSHOT_H

/* Taken last before the image starts. */
void snapshot_take(void);

#endif
