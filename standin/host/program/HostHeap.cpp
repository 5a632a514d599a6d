// The host programs' heap. A host application brings its own allocator and sets it up
// for large scenes; the plug-in module takes whatever its host has. Here that is
// jemalloc, linked into the host programs only, with transparent huge pages for every
// arena, so the modelling commands' arrays and the documents' nodes are not faulted in
// one 4 KiB page at a time. A kernel that refuses huge pages leaves jemalloc on small
// pages. Freed memory stays with the heap for the next allocation (no decay): by
// default jemalloc gives freed pages back to the kernel bit by bit over seconds, so
// within one import the next polygon object or stage faults much of it in again, and
// the larger the scene, the more. The footprint stays at the import's peak, as a
// host application's heap does.
//
// One arena for every thread, made when the heap sets itself up. By default jemalloc
// makes an arena for a thread at the thread's first allocation, and when the memory
// for it cannot be mapped (under an address-space limit) it goes on with no arena and
// ends the process by SIGSEGV; with one arena a thread's allocation that finds no room
// fails as any other does. The host's threads allocate little (the reader's tasks fill
// tables made before they start, each thread has its own cache of small blocks), so
// the import is as fast.
//
// MALLOC_CONF in the environment still overrides this for one run.
extern "C" {
// Read by jemalloc at its first allocation.
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1,thp:always,metadata_thp:auto,dirty_decay_ms:-1";
}
