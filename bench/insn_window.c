/* A QEMU TCG plugin for make bench: counts the instructions executed from the first time a vCPU
 * reaches START until that vCPU reaches END (END itself not counted), and prints the count
 * through QEMU's log (-d plugin -D FILE) as
 *
 *   insn-window: COUNT instructions from START to END on vCPU N
 *
 * or, at exit, that the window did not close.
 *
 *   -plugin insn-window.so,start=ADDRESS,end=ADDRESS
 *
 * The addresses are the guest's virtual ones (the firmware and the loader map memory 1:1). Only
 * the vCPU that reached START counts: the others may still run the firmware meanwhile. A block
 * that holds neither address is counted whole when it starts; one that holds either is counted
 * an instruction at a time, so that the window opens and closes at the exact instruction. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qemu_plugin_api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t start_address, end_address;
/* The vCPU that reached START first, or -1; set once. */
static int window_vcpu = -1;
/* Written by the window's vCPU alone; read at exit. */
static uint64_t count;
static int closed;

static int counting(unsigned int vcpu)
{
    return (int)vcpu == __atomic_load_n(&window_vcpu, __ATOMIC_ACQUIRE) && !closed;
}

static void block_executed(unsigned int vcpu, void *instructions)
{
    if (counting(vcpu))
        count += (uintptr_t)instructions;
}

static void instruction_executed(unsigned int vcpu, void *address)
{
    const uint64_t at = (uintptr_t)address;
    if (at == start_address) {
        int none = -1;
        __atomic_compare_exchange_n(&window_vcpu, &none, (int)vcpu, 0, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
    }
    if (!counting(vcpu))
        return;
    if (at != end_address) {
        ++count;
        return;
    }
    closed = 1;
    char line[128];
    snprintf(line, sizeof line, "insn-window: %" PRIu64 " instructions from 0x%" PRIx64 " to 0x%" PRIx64
             " on vCPU %u\n", count, start_address, end_address, vcpu);
    qemu_plugin_outs(line);
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    int marked = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t at = qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, i));
        marked |= at == start_address || at == end_address;
    }
    if (!marked) {
        qemu_plugin_register_vcpu_tb_exec_cb(tb, block_executed, QEMU_PLUGIN_CB_NO_REGS,
                                             (void *)(uintptr_t)n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        qemu_plugin_register_vcpu_insn_exec_cb(insn, instruction_executed, QEMU_PLUGIN_CB_NO_REGS,
                                               (void *)(uintptr_t)qemu_plugin_insn_vaddr(insn));
    }
}

static void at_exit(qemu_plugin_id_t id, void *data)
{
    (void)id;
    (void)data;
    if (closed)
        return;
    char line[160];
    if (__atomic_load_n(&window_vcpu, __ATOMIC_ACQUIRE) < 0)
        snprintf(line, sizeof line, "insn-window: 0x%" PRIx64 " was never reached\n", start_address);
    else
        snprintf(line, sizeof line, "insn-window: 0x%" PRIx64 " was not reached after 0x%" PRIx64
                 " (%" PRIu64 " instructions)\n", end_address, start_address, count);
    qemu_plugin_outs(line);
}

static int address_argument(const char *arg, const char *name, uint64_t *value)
{
    const size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0 || arg[length] != '=')
        return 0;
    char *end;
    *value = strtoull(arg + length + 1, &end, 0);
    return end != arg + length + 1 && *end == 0;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv)
{
    (void)info;
    int have_start = 0, have_end = 0;
    for (int i = 0; i < argc; ++i) {
        if (address_argument(argv[i], "start", &start_address))
            have_start = 1;
        else if (address_argument(argv[i], "end", &end_address))
            have_end = 1;
        else {
            fprintf(stderr, "insn-window: unknown argument %s (start=ADDRESS,end=ADDRESS)\n", argv[i]);
            return 1;
        }
    }
    if (!have_start || !have_end) {
        fprintf(stderr, "insn-window: start=ADDRESS and end=ADDRESS are both needed\n");
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
