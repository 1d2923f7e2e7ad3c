#pragma once
// The co-simulation solver of an instance: the optional settings file of the
// resources directory picks the integration method (explicit Euler unless it
// names another), and for CVODE the integrator is created with it. The set-up
// and teardown themselves, FMI2CS_initializeSolverData and
// FMI2CS_deInitializeSolverData, are declared with the interface.
#include <cstddef>
#include <string>
#include <string_view>

struct CoSimSolverInfo;

// The name enclosed in double-quote characters.
std::string quote(std::string_view name);

// The first position at or after `position` that holds `character`, or the
// end of the text.
size_t skipTo(std::string_view text, size_t position, char character);

// Scans the settings text (up to its size or a zero byte): a quoted key "s"
// whose value is a quoted method name of SOLVER_METHOD_NAME sets
// `solverMethod`; "nls" is recognised and skipped; any other quoted text ends
// the scan.
void parseFlags(CoSimSolverInfo* solverInfo, std::string_view text);
