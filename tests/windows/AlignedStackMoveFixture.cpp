// What the 64-bit module must never hold: an aligned 32-byte move to the
// stack, which faults where the stack is aligned to 16 bytes only. Never
// linked or run; the stack check must find it in this object.
void alignedWideStackMove() { asm volatile("vmovaps %%ymm0, 32(%%rsp)" ::: "memory"); }
