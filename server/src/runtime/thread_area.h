#pragma once

// Points the thread pointer at a zeroed static block, so that the C library's errno (a
// thread-local variable) lies in the loader's own data. Must run before any library call.
void init_thread_area();
