#pragma once
// Marks a name that the shared library exports to its host (C linkage,
// default visibility). Everything else stays hidden.
#define VUX_EXPORT extern "C" __attribute__((visibility("default")))
