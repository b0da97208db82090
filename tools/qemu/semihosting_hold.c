/* A QEMU TCG plugin that holds a processor at each AArch64 semihosting call ("hlt #0xf000")
 * until the runner has read what it needs of the machine's memory. A semihosting exit ends QEMU
 * at once, and the guest's RAM with it; held here, before the call runs, the processor waits
 * outside the big QEMU lock, so the runner's monitor commands (pmemsave) go on working.
 *
 * Argument: socket=PATH, the runner's Unix socket. Each call connects, and waits until the
 * runner closes the connection; without a listener the call goes on at once.
 *
 * Debian ships QEMU 7.2 without its plugin header; the few declarations below are that
 * version's plugin interface (version 1), which QEMU checks through `qemu_plugin_version`. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct {
    const char *target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const void *qemu_plugin_insn_data(const struct qemu_plugin_insn *insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);

#define EXPORTED __attribute__((visibility("default")))

EXPORTED int qemu_plugin_version = 1;

EXPORTED int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv);

/* "hlt #0xf000" as it lies in memory. */
static const uint8_t semihosting_call[4] = { 0x00, 0x00, 0x5e, 0xd4 };

static struct sockaddr_un runner;

static void hold(unsigned int vcpu_index, void *userdata)
{
    (void)vcpu_index;
    (void)userdata;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (connect(fd, (const struct sockaddr *)&runner, sizeof runner) == 0) {
        char byte;
        while (read(fd, &byte, 1) > 0)
            ;
    }
    close(fd);
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    for (size_t i = 0; i < qemu_plugin_tb_n_insns(tb); i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        if (qemu_plugin_insn_size(insn) == sizeof semihosting_call
                && memcmp(qemu_plugin_insn_data(insn), semihosting_call, sizeof semihosting_call) == 0)
            qemu_plugin_register_vcpu_insn_exec_cb(insn, hold, QEMU_PLUGIN_CB_NO_REGS, NULL);
    }
}

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info;
    static const char prefix[] = "socket=";
    if (argc != 1 || strncmp(argv[0], prefix, sizeof prefix - 1) != 0)
        return -1;
    const char *path = argv[0] + sizeof prefix - 1;
    if (strlen(path) >= sizeof runner.sun_path)
        return -1;
    runner.sun_family = AF_UNIX;
    strcpy(runner.sun_path, path);
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    return 0;
}
