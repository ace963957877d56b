// The process command line beyond GetCommandLineA: for tests and the fuzz target, which read many.
#pragma once

// Frees the text GetCommandLineA built, so that its next call reads the process's argument list
// again. The program never calls it: it keeps its one text for the whole run.
void forgetCommandLineText();
