# The memory routines' test from the cross build, under QEMU's user-mode emulator: on the
# boards' core, whose cache-line zeroing works in 64-byte blocks, and on one with 256-byte
# blocks, which takes the zero fill's general path. Included from the host build; labelled
# cross, since the host's compiler builds nothing they run.
find_program(QM_QEMU_AARCH64 qemu-aarch64 REQUIRED)
foreach(cpu cortex-a53 a64fx)
  add_test(NAME memory_routines.${cpu}
    COMMAND ${QM_QEMU_AARCH64} -cpu ${cpu} ${QM_FIXTURE_DIR}/memory-routines-test)
  set_tests_properties(memory_routines.${cpu} PROPERTIES LABELS cross)
endforeach()
