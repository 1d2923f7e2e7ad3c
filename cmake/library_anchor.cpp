// The shared library is assembled from the subsystem archives; this file only
// gives the target a source of its own.
