// The mark of what the shared library makes visible to the programs that link it. kelda is built
// with every symbol hidden except the classes and functions of its public headers that carry
// KELDA_EXPORT, so its internal units stay out of the library's dynamic symbol table and cannot
// clash with a program's own names.
#ifndef KELDA_EXPORT_H
#define KELDA_EXPORT_H

#if defined(__GNUC__)
#define KELDA_EXPORT __attribute__((visibility("default")))
#else
#define KELDA_EXPORT
#endif

#endif
