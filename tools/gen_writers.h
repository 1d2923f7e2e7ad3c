#pragma once
// The two description files of the FMU, as text.
#include <string>

namespace vux_gen {

// modelDescription.xml for FMI 2.0.
std::string modelDescriptionText();

// Plenwick_Corrindel_info.json, in the fixed layout the run time's reader
// expects.
std::string infoFileText();

}  // namespace vux_gen
