#pragma once
// The model's functions behind the FMI 2.0 interface.

struct FmuInstance;

// Writes the built-in start value into every descriptor of the instance's
// model description.
void setDefaultStartValues(FmuInstance* comp);

// Copies the current values (newest time slice, parameters) into the start
// attributes of the descriptors.
void setStartValues(FmuInstance* comp);
