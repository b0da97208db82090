/* A small program as the toolchain builds programs for a hosted system, for the ELF corpus
 * test: the loader must load or refuse each form of it with one clear message. */
int counter = 1;

int next_value(void) { return counter++; }

int main(void) { return next_value() - 1; }
