/* The loader's revocation metadata, the file named by QM_SBAT_FILE byte for byte, in a section
 * of its own that the PE headers name ".sbat" (cmake/finish_pe_headers.py). A chain-loading
 * first stage reads the generation in it and refuses loaders older than the one it has
 * revoked; the generation is raised in that file alone. */
	.section .sbat, "a", %progbits
	.incbin QM_SBAT_FILE
