# Pads FILE with zero bytes to a multiple of 4096: the binary dump ends with the last section's
# contents, while the image headers count the data section up to the page boundary.
file(SIZE ${FILE} size)
math(EXPR padded "(${size} + 4095) / 4096 * 4096")
execute_process(COMMAND truncate -s ${padded} ${FILE} COMMAND_ERROR_IS_FATAL ANY)
