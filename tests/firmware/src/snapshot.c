/*
 * Copies the firmware ranges marked constant into the mailbox and describes them in a report, so
 * that later changes to them can be detected.
 */
#include "snapshot.h"

#include <stdint.h>

#include "firmware_ranges.h"
#include "layout.h"
#include "mem.h"

enum { Name_size = 32 };

typedef struct {
    uint64_t begin, end;
    char name[Name_size];
} Report_range;

typedef struct {
    char magic[8];
    uint32_t count;
    uint32_t reserved;
    Report_range ranges[Firmware_range_count];
} Report;

_Static_assert(sizeof(Report_range) == 48 && sizeof(Report) == 16 + 48 * Firmware_range_count,
               "the runner reads this layout");

void snapshot_take(void)
{
    Report *report = (Report *)MAILBOX_REPORT;
    char *copy = (char *)MAILBOX_SNAPSHOT;
    const Firmware_range *fw = firmware_ranges();
    /* Also supplies the zero count and the NUL padding of the names. */
    memset(report, 0, sizeof *report);
    for (unsigned i = 0; i < Firmware_range_count; i++) {
        if (!fw[i].constant)
            continue;
        Report_range *r = &report->ranges[report->count++];
        r->begin = fw[i].begin;
        r->end = fw[i].end;
        /* Stops after 31 characters, so a name keeps its terminating NUL. */
        for (unsigned c = 0; c + 1 < Name_size && fw[i].name[c]; c++)
            r->name[c] = fw[i].name[c];
        /* Copies follow each other without gaps; a reader finds each by adding up the lengths of
           the ranges before it. */
        memcpy(copy, (const void *)fw[i].begin, fw[i].end - fw[i].begin);
        copy += fw[i].end - fw[i].begin;
    }
    memcpy(report->magic, "QMFWSNAP", 8);
}
