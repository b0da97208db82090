// The root pager and the root task of the boot tests: each announces itself through the line
// printer the test kernel passes and returns. TK_PROGRAM_NAME names the program.

using Print_line = void (*)(const char* line);

// Read through a pointer in data, so that the line comes out right only if the program applied
// its relocation for the place the loader moved it to.
__attribute__((used)) const char* const volatile entered_line = "TK: " TK_PROGRAM_NAME " entered";

extern "C" void tk_program_main(Print_line print) { print(entered_line); }
