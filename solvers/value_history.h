#pragma once
// Earlier solutions of a nonlinear system, newest first, each stamped with the
// simulation time at which it was found; the source of start values for the
// next solve (the solution at that very time, or a straight line through the
// two newest solutions before it).
//
// Ownership: the history owns its elements and their value vectors. An
// element made by createValueElement is handed over by addListElement; every
// element that leaves the history gives back its value vector.
#include <cstdint>

#include "simulation/system_records.h"

struct ListNode;

// Two times closer than this are the same time.
inline constexpr double kValueHistoryTimeTolerance = 1e-12;

// `count` empty lists; every operation but creation and release uses the first.
ValueHistory allocValueList(uint32_t count);
void freeValueList(ValueHistory* history, uint32_t count);

// A new element on the C heap holding a copy of the values.
ValueElement* createValueElement(uint32_t size, double time, const double* values);
void freeValue(ValueElement* element);

// Stores a solution: in front when its time differs from the newest one's,
// otherwise in time order, replacing a solution at the same time.
void addListElement(ValueHistory* history, ValueElement* element);
// Start values for `time` into both outputs (`size` values of the element
// used); `extrapolated` gets the straight line through the newest solution
// before `time` and its older neighbour. The history must not be empty.
void getValues(ValueHistory* history, double time, double* extrapolated, double* old);
double extrapolateValues(double t, double a, double ta, double b, double tb);

// With no `keep` empties the list; otherwise drops every element older than
// `keep`, a node of the first list.
void cleanValueList(ValueHistory* history, ListNode* keep);
// Cuts the history back to the solutions before `time`; the oldest stays.
void cleanValueListbyTime(ValueHistory* history, double time);

// Listings on LOG_NLS_EXTRAPOLATE, printed only while that stream is on.
void printValuesListTimes(ValueHistory* history);
void printValueElement(const ValueElement* element);
