#pragma once
// The floor of the default experiment: CVODE over the model's two state
// equations written bare, configured as the co-simulation step configures
// it, with no run time around it.
#include <array>

struct SimulationData;

// The constants the two state equations read: parameters, and the variables
// that the initialization fixes for the whole run.
struct BarePlant {
  // Parameters
  double cse4;
  double cse5;
  double cse6;
  double wallCpw;
  double wallMass;
  double wallDx;
  double wallLambda;
  double wallTubes;
  double atmosphere;
  double sourceTemperature;
  double irradiance;
  double epsGlass;
  double epsTube;
  double viewFactor;
  double tubeDiameter;
  double glassLambda;
  double glassCp;
  double convection;
  // Variables fixed by the initialization
  double glassArea;
  double reflectorArea;
  double tubeArea;
  double optEff;
  double sky;
  double absorbedByGlass;
  double glassMass;
  // The integration
  std::array<double, 2> startStates;
  std::array<double, 2> nominals;
  double tolerance;
  double startTime;
};

// The constants of an initialized model.
BarePlant barePlantOf(const SimulationData* data);

// One default experiment: a CVODE record made and freed, one stop time and
// one CVode call per communication step. False when CVODE refuses; the final
// states are in `states`.
bool runBareCvode(const BarePlant& plant, int steps, double stepSize,
                  std::array<double, 2>* states);
