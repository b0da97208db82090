#pragma once

// What the loader measures when the firmware offers a TPM, shared with the image tool's
// prediction: the PCR, and the descriptions of the events, in the order they are made. Every
// event's digest is over its data alone (the command line's bytes without the terminating NUL, a
// module's contents); the description is only what an event log shows.
//
// PCR 9: the boot loader's PCR for what it loads, which the firmware leaves alone; the modules
// are the loader's loaded files, and the command lines that steer them go with them, so that a
// secret sealed to one PCR covers everything the kernel receives.
constexpr unsigned measured_boot_pcr = 9;

// Room for a description with its NUL; a longer one is cut, the data never.
constexpr unsigned measured_description_room = 256;

#define MEASURED_CMDLINE_EVENT "quillmark command line"
#define MEASURED_MODULE_EVENT "quillmark module %u: %s"
#define MEASURED_MODULE_CMDLINE_EVENT "quillmark module %u command line: %s"
