// The texts of the library's message catalogue that the module uses, read from it in one unit
// (the catalogue and the module's own fixed messages name some texts alike).
#ifndef KELDA_PYTHON_LIBRARY_MESSAGES_H
#define KELDA_PYTHON_LIBRARY_MESSAGES_H

namespace kelda_python {

// The refusal of a kelda.Process subclass asked to solve on several threads.
const char* pythonProcessThreads();
// The refusal of a Process.extra that returns another number of values than extra_headers names.
const char* pythonExtraCount();
// The library's refusal of extras of another count than their headers.
const char* extraHeadersRefusal();

}  // namespace kelda_python

#endif
