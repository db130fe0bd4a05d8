/* The demo host: loads tarvoDll at run time by its module name and calls it
 * through looked-up function pointers, the way a game does. */
#ifndef TARVO_DEMO_H
#define TARVO_DEMO_H

#include <stdio.h>

#include "tarvo/tarvo.h"

/* The address of an export, or exits with a message. */
void* demo_symbol(const char* name);

/* A typed pointer to an export, its type taken from the public header:
 * DEMO_FN(cpp_zip)(data, length, 6, &out). */
#define DEMO_FN(name) ((__typeof__(&name))demo_symbol(#name))

/* Each part shows one family; workdir is a scratch directory for files. */
void demo_read(const char* workdir);
void demo_rectpack(const char* workdir);
void demo_sensitive(const char* workdir);

#endif
