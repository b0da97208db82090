/* Leaves the firmware's memory state behind: cleans every data or unified cache up to the
 * level of coherence by set/way, invalidates the instruction cache, and turns the MMU and
 * both caches off at the exception level the loader runs in. The data caches are cleaned,
 * not invalidated, so nothing written before is lost. */
	.text
	.balign	4
	.global	disable_caches_and_mmu
	.type	disable_caches_and_mmu, %function
disable_caches_and_mmu:
	mrs	x0, clidr_el1
	ubfx	x3, x0, #24, #3		/* level of coherence */
	cbz	x3, invalidate_icache
	mov	x10, #0			/* 2 * (level - 1): the cache selector */
next_level:
	add	x2, x10, x10, lsr #1	/* 3 * (level - 1): the level's cache type field */
	lsr	x1, x0, x2
	and	x1, x1, #7
	cmp	x1, #2			/* below 2: no data or unified cache here */
	b.lt	level_done
	msr	csselr_el1, x10
	isb
	mrs	x1, ccsidr_el1
	and	x2, x1, #7
	add	x2, x2, #4		/* log2 of the line size */
	ubfx	x4, x1, #3, #10		/* highest way number */
	clz	w5, w4			/* the way field's shift: 32 - bits of the highest way */
	ubfx	x7, x1, #13, #15	/* highest set number */
	mov	x9, x4
next_way:
	mov	x8, x7
next_set:
	lsl	x11, x9, x5
	orr	x11, x11, x10
	lsl	x12, x8, x2
	orr	x11, x11, x12
	dc	csw, x11
	subs	x8, x8, #1
	b.ge	next_set
	subs	x9, x9, #1
	b.ge	next_way
level_done:
	add	x10, x10, #2
	cmp	x3, x10, lsr #1
	b.gt	next_level
	dsb	sy
invalidate_icache:
	ic	iallu
	dsb	sy
	isb

	mov	x2, #0x1005		/* SCTLR: I (bit 12), C (bit 2), M (bit 0) */
	mrs	x0, CurrentEL
	cmp	x0, #(3 << 2)
	b.eq	el3
	cmp	x0, #(2 << 2)
	b.eq	el2
	mrs	x1, sctlr_el1
	bic	x1, x1, x2
	msr	sctlr_el1, x1
	b	done
el2:
	mrs	x1, sctlr_el2
	bic	x1, x1, x2
	msr	sctlr_el2, x1
	b	done
el3:
	mrs	x1, sctlr_el3
	bic	x1, x1, x2
	msr	sctlr_el3, x1
done:
	isb
	ret
	.size	disable_caches_and_mmu, . - disable_caches_and_mmu
