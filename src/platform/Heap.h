// How the threads of this process share the heap.
#pragma once

namespace platform {

// A transfer hands its buffers from thread to thread: a frame is read on one thread and written and freed
// on another. With a heap of its own for each thread, every heap keeps what the others freed, and the
// process holds tens of mebibytes more than it uses; two heaps for all threads keep it close to what is in
// use. Called first thing in main, before any thread starts.
void HeapsShare();

}  // namespace platform
