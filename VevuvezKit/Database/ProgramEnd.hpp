#pragma once

// The program's end and the libraries. A thread still reading an encrypted library while the
// process is torn down meets what the end destroyed (OpenSSL's exit cleanup frees the locks page
// decryption takes), so once the end begins no thread but the one ending the program reads or
// writes a library: a statement running is interrupted, a new one is refused with code 9, and the
// end waits for those inside to leave. OpenSSL's exit cleanup never runs, so a thread the computer
// gives no time to within the wait still finds what it holds.

namespace vevuvez {

// Begins the end from this thread, which alone goes on using its libraries (and closes them), and
// waits up to `seconds` for every other thread to leave the library it is in: true once none is
// inside. A later call, from any thread, only waits. The process's exit begins it too.
bool beginProgramEnd(double seconds);
bool programEndHasBegun();
// Whether this thread is to stop using its libraries: the end has begun on another thread.
bool programEndStopsThisThread();

// One thread inside a library call, for as long as it lives. A refusable one (every statement and
// every opening) throws SQLiteError code 9 "interrupted" once the end stops this thread; the others
// (closing, rolling back) are only counted.
class LibraryUse {
public:
    explicit LibraryUse(bool refusable = true);
    ~LibraryUse();
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
};

}  // namespace vevuvez
