#pragma once
// Relation and zero-crossing bookkeeping, the test for discrete changes and
// the discrete event iteration.
struct SimulationData;
struct ThreadData;

// relationsPre := relations.
void updateRelationsPre(SimulationData* data);
// storedRelations := relations.
void storeRelations(SimulationData* data);
// 1 when some relation differs from its pre value, else 0.
int checkRelations(SimulationData* data);

// Traces of all relations and all zero crossings on `stream`.
void printRelations(SimulationData* data, int stream);
void printZeroCrossings(SimulationData* data, int stream);

// zeroCrossingsPre := zeroCrossings, then the model recomputes zeroCrossings.
void saveZeroCrossings(SimulationData* data, ThreadData* threadData);

// 1 when a discrete real (the last nDiscreteReals reals), an integer, a
// boolean or a string of the current slice differs from its pre value.
int checkForDiscreteChanges(SimulationData* data, ThreadData* threadData);

// Re-evaluates the model's event-mode block until neither a discrete
// variable nor a relation changes and the model asks for no further round;
// raises after maxEventIterations rounds.
void updateDiscreteSystem(SimulationData* data, ThreadData* threadData);
