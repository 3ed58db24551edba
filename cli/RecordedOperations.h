#pragma once

struct CtlOptions;
struct OperationEntry;

// Runs the command line's operation (`entry`) or, with --batch, the operations on stdin, on one client set up
// from the options whose every exchange goes to the history. Returns the exit status.
int runRecordedOperations(const CtlOptions& options, const OperationEntry* entry);
