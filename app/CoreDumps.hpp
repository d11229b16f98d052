#pragma once

namespace lumo {

// Keeps the process from writing a core dump, which would hold whatever it had in memory (a
// password being sent, the login's token) in a file: no core size, and not dumpable at all,
// which also covers a system whose core dumps go to a program of its own. False when either
// could not be set.
bool forbidCoreDumps();

}  // namespace lumo
