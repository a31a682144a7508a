#pragma once

// Gives the system back the memory an export freed. A replay at the size cap passes through
// hundreds of megabytes of frames, encoder planes and decoded preview pictures, allocated on many
// threads; once freed, the C library keeps most of it in its heaps for reuse, and a process that
// exported one video went on holding it as if the export still ran.

namespace ostrel {

// From now on, blocks of a megabyte and more (frames, encoder planes, preview pictures) are
// mapped each on its own and unmapped when freed, instead of staying in a heap that only grows:
// the C library's default raises that bar to the largest block freed so far (up to 32 MB), so
// after a first large frame every later one stayed behind in the heaps of the threads that made
// it. Asked once; later calls change nothing.
void mapLargeBlocksOnTheirOwn();
// Returns the free pages of every heap to the system now.
void returnFreedMemory();
// The same on a later turn of the event loop, once what is being torn down now (objects deleted
// later, a player's threads stopping) has been freed too.
void returnFreedMemoryLater();

} // namespace ostrel
