/* A QEMU TCG plugin that holds a processor at each AArch64 semihosting call ("hlt #0xf000")
 * until the runner has read what it needs of the machine's memory. A semihosting exit ends QEMU
 * at once, and the guest's RAM with it; held here, before the call runs, the processor waits
 * outside the big QEMU lock, so the runner's monitor commands (pmemsave) go on working.
 *
 * Argument: socket=PATH, the runner's Unix socket. Each call connects, and waits until the
 * runner closes the connection; without a listener the call goes on at once.
 */
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qemu_plugin_api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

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
