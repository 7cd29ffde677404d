#pragma once

// Every descriptor the program holds is close-on-exec, so that no program it starts inherits a
// station's socket, an audio device or an open file. Our own opens ask for it; this marks those
// that libraries open without asking (libcurl's wake-up pair, a sound server's pipes) once they
// have opened them.
namespace Descriptors {

// Marks every open descriptor above the standard three close-on-exec. Any thread; one read of
// the process's descriptor folder.
void MarkAllCloseOnExec();

} // namespace Descriptors
