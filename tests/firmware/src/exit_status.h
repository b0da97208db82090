/* QEMU exit statuses the firmware reports through semihosting. The test kernel uses small
 * numbers for its own failures; the firmware keeps apart from them, and from 124, the
 * runner's time-out. */
#ifndef EXIT_STATUS_H
#define EXIT_STATUS_H

enum Exit_status {
    Exit_reset_requested = 3,
    Exit_bad_reset_sequence = 112,
    Exit_unexpected_exception = 113,
    Exit_image_returned = 114,
    Exit_bad_setup = 115,
    Exit_boot_service_after_exit = 116,
    /* 117: the runner's, for firmware memory that changed while the image ran. */
};

#endif
