/*
 * Computes heat fluxes, temperatures and time derivatives of the collector for given glass and
 * wall temperatures, and finds the steady glass temperature. The constructor copies the parameters
 * and derives the areas, masses and optical factors once, so later changes to the parameter array
 * have no effect on an existing object. The evaluation at a pair of temperatures is the base of
 * the rest: the steady wall temperature takes the tube flux from it, the glass balance combines
 * both, and the bisection searches that balance for its root.
 */
#pragma once
// The collector and wall physics written out plainly from the free
// parameters, as an independent check of the generated equations: no bound
// parameter, no common subexpression, no evaluation order taken over.
#include <cmath>
#include <numbers>

#include "model/Plenwick_Corrindel_variables.h"

namespace vux_test {

struct PlantReference {
  static constexpr double kPi = std::numbers::pi;
  static constexpr double kSigma = 5.67e-8;

  // The array must cover the RP_ indexes used here. The body works on the members initialized in
  // this list, and its own order matters too: the optical efficiency needs the incidence factor
  // and tauAlpha first.
  explicit PlantReference(const double* p)
      : ambient(p[RP_Tatm]),
        irradiance(p[RP_rad]),
        sourceTemperature(p[RP_heatSource_T0_1]),
        length(p[RP_L]),
        wallInner(p[RP_Paroi3_D]),
        wallThickness(p[RP_Paroi3_e]),
        wallConductivity(p[RP_Paroi3_lambda]),
        tubes(p[RP_Paroi3_ntubes]),
        wallHeat(p[RP_Paroi3_cpw]),
        wallDensity(p[RP_Paroi3_rhow]),
        glassDiameter(p[RP_solarCollector_DGlass]),
        tubeDiameter(p[RP_solarCollector_DTube]),
        glassThickness(p[RP_solarCollector_e]),
        glassDensity(p[RP_solarCollector_rho_glass]),
        glassHeat(p[RP_solarCollector_cp_glass]),
        convection(p[RP_solarCollector_h]),
        glassEmissivity(p[RP_solarCollector_EpsGlass]),
        tubeEmissivity(p[RP_solarCollector_EpsTube]),
        viewFactor(p[RP_solarCollector_F12]),
        gasConductivity(p[RP_solarCollector_Lambda]) {
    sky = 0.0552 * std::pow(ambient, 1.5);
    incidence = std::cos(p[RP_angle] * kPi / 180.0);
    // The rim angle is in degrees and enters as its half, hence 360: a rim angle of 90 gives
    // tan(45 degrees) = 1.
    reflectorArea = 4.0 * length * p[RP_solarCollector_f] *
                    std::tan(p[RP_solarCollector_RimAngle] * kPi / 360.0);
    glassArea = kPi * glassDiameter * length;
    tubeArea = kPi * tubeDiameter * length;
    const double tau = p[RP_solarCollector_TauN];
    const double alpha = p[RP_solarCollector_AlphaN];
    // The divisor accounts for light reflected back and forth between cover and absorber. For
    // example, tau = 0.95 and alpha = 0.96 give 0.912 / (1 - 0.048) = 0.95798.
    tauAlpha = tau * alpha / (1.0 - (1.0 - tau) * alpha);
    const double gammaR = p[RP_solarCollector_Gamma] * p[RP_solarCollector_R];
    opticalEfficiency = gammaR * tauAlpha * incidence;
    glassAbsorption =
        gammaR * incidence * p[RP_solarCollector_AlphaGlass] * reflectorArea * irradiance;
    const double outerGlass = glassDiameter + 2.0 * glassThickness;
    glassMass = kPi / 4.0 * (outerGlass * outerGlass - glassDiameter * glassDiameter) * length *
                glassDensity;
    // The thickness counts on both sides: 0.06 + 2 * 0.006 = 0.072.
    const double outerWall = wallInner + 2.0 * wallThickness;
    wallMass =
        kPi / 4.0 * tubes * length * (outerWall * outerWall - wallInner * wallInner) * wallDensity;
  }

  // Every flux for a glass temperature and a wall temperature; the wall
  // temperature of the steady state is `steadyWall`.
  struct Fluxes {
    // The two glass losses are positive when the glass is warmer than its surroundings. The tube
    // flux is these losses minus the absorbed sunlight, so it is negative while the collector
    // gains heat. The outlet is a temperature.
    double convectionGlass, radiationGlass, tube, heatFlow, outlet, conductionWall, radiationWall;
    double wallDerivative, glassDerivative;
  };

  // The order follows the dependencies: the outlet needs the tube flux, and the exchange between
  // tube and glass needs the outlet.
  Fluxes at(double glass, double wall) const {
    Fluxes f{};
    f.convectionGlass = convection * glassArea * (glass - ambient);
    f.radiationGlass = kSigma * glassEmissivity * glassArea * viewFactor *
                       (std::pow(glass, 4.0) - std::pow(sky, 4.0));
    f.tube = f.convectionGlass + f.radiationGlass - irradiance * reflectorArea * opticalEfficiency;
    const double wallLength = length;  // one section
    // The wall temperature belongs to the middle of the wall, at diameter D + e. This logarithm
    // covers the inner half, (D + e) / D, and the one for the outlet covers the outer half, (D +
    // 2e) / (D + e).
    f.heatFlow = 2.0 * kPi * wallConductivity * tubes * wallLength * (wall - sourceTemperature) /
                 std::log(1.0 + wallThickness / wallInner);
    f.outlet = wall - f.tube * std::log(1.0 + wallThickness / (wallInner + wallThickness)) /
                          (2.0 * kPi * wallLength * tubes * wallConductivity);
    // The tube area divided by its diameter is pi times the length, which leaves the usual
    // conduction between two concentric cylinders.
    f.conductionWall = 2.0 * gasConductivity * tubeArea * (f.outlet - glass) /
                       (tubeDiameter * std::log(glassDiameter / tubeDiameter));
    f.radiationWall =
        kSigma * tubeEmissivity * tubeArea * (std::pow(f.outlet, 4.0) - std::pow(glass, 4.0));
    f.wallDerivative = (-f.tube - f.heatFlow) / (wallMass * wallHeat);
    f.glassDerivative = (glassAbsorption + f.conductionWall + f.radiationWall - f.convectionGlass -
                         f.radiationGlass) /
                        (glassHeat * glassMass);
    return f;
  }

  // The wall temperature at which the wall passes on what the tube receives.
  double steadyWall(double glass) const {
    // The wall argument is arbitrary here, because the tube flux depends on the glass temperature
    // alone. Setting the heat flow to minus the tube flux and solving for the wall temperature
    // gives the return value.
    const double tube = at(glass, sourceTemperature).tube;
    return sourceTemperature - tube * std::log(1.0 + wallThickness / wallInner) /
                                   (2.0 * kPi * wallConductivity * tubes * length);
  }

  double glassBalance(double glass) const {
    const Fluxes f = at(glass, steadyWall(glass));
    return glassAbsorption + f.conductionWall + f.radiationWall - f.convectionGlass -
           f.radiationGlass;
  }

  // The steady glass temperature, by bisection of the balance.
  double steadyGlass() const {
    // The root must lie between these limits. Without a sign change the search would drift to the
    // upper limit and return about 350.
    double low = 250.0, high = 350.0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (low + high);
      // Comparing signs makes the search independent of whether the balance rises or falls. The
      // 200 halvings go far beyond double precision, so the interval ends at neighbouring values.
      if ((glassBalance(low) < 0.0) == (glassBalance(mid) < 0.0)) {
        low = mid;
      } else {
        high = mid;
      }
    }
    return 0.5 * (low + high);
  }

  double ambient, irradiance, sourceTemperature, length, wallInner, wallThickness, wallConductivity,
      tubes, wallHeat, wallDensity, glassDiameter, tubeDiameter, glassThickness, glassDensity,
      glassHeat, convection, glassEmissivity, tubeEmissivity, viewFactor, gasConductivity;
  double sky, incidence, reflectorArea, glassArea, tubeArea, tauAlpha, opticalEfficiency,
      glassAbsorption, glassMass, wallMass;
};

}  // namespace vux_test
