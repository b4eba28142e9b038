#pragma once
// How the process's heap suits an archiver's work.
//
// Adding tens of thousands of small files makes and later frees several
// small blocks a file. glibc keeps freed small blocks on quick lists, and
// sorts all of them back into the heap in one sweep whenever a larger block
// is freed; with hundreds of thousands of them the sweeps took 5% of such an
// add, most of it while the archive's entries were let go at the end, when
// no other thread can help. Freed blocks are then merged at once instead.
// Measured: no change on listing, testing or extracting.
#include <cstddef>

// Called once, first thing in main. Elsewhere than glibc it does nothing.
void TuneHeap();

// Makes the pages of a block just allocated, `size` bytes at `data`, ready to
// be written. A large block's pages are otherwise set up one at a time as
// they are first touched, each a trip into the system: for the 6 MB directory
// of an archive of 65,000 entries that took as long as reading it. Only the
// pages that lie wholly in the block are touched; their contents don't
// change. Where the system can't do it, nothing happens.
void PrepareToFill(void* data, size_t size);
