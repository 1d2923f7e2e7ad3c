#pragma once
// The model's identity towards a host: fmi2Instantiate accepts only this GUID,
// the data set-up keeps it in the model description record, and the build
// writes it into modelDescription.xml, so the three cannot disagree.

inline constexpr char PLENWICK_CORRINDEL_GUID[] = "{6a18cc37-3c61-4fae-81bb-25902814c917}";

static_assert(sizeof(PLENWICK_CORRINDEL_GUID) == 38 + 1, "a GUID is 38 characters with its braces");
