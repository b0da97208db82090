// The firmware headers pick their bindings by the compiler's architecture. The loader only ever
// runs on AArch64, so the host build compiles its firmware layer with the AArch64 bindings.
#include <aarch64/efibind.h>
