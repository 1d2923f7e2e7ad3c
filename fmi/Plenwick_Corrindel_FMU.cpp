// The model's functions behind the FMI 2.0 interface.
#include "fmi/Plenwick_Corrindel_FMU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "fmi/cosim_solver.h"
#include "fmi/cvode_solver.h"
#include "fmi/fmu_evaluation.h"
#include "fmi/fmu_events.h"
#include "fmi/fmu_instance.h"
#include "fmi/fmu_lifecycle.h"
#include "fmi/fmu_model_exchange.h"
#include "fmi/fmu_snapshots.h"
#include "fmi/fmu_values.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/options.h"
#include "simulation/relations.h"
#include "simulation/resource_uri.h"
#include "simulation/simulation_data_ops.h"
#include "solvers/initialization.h"
#include "util/memory_pool.h"

// The built-in starts; the variable descriptions write the same values again.
void setDefaultStartValues(FmuInstance* comp) {
  // Only the start attributes in the descriptors are written here. The current values in the time
  // slices and the parameter arrays stay as they are until the starts are copied into them, as
  // copyStartValuestoInitValues does for fmi2EnterInitializationMode.
  ModelDescription* modelData = comp->simulationData->modelDescription;

  // The two continuous states, then their derivatives. Each line addresses one descriptor by its
  // own index, so the order of the lines carries no meaning, but an index left out keeps whatever
  // start its descriptor already had.
  modelData->realVarDescriptors[RV_Paroi3_Tp_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_Tglass_1].start = 300.0;
  modelData->realVarDescriptors[RV_der_Paroi3_Tp_1].start = 0.0;
  modelData->realVarDescriptors[RV_der_solarCollector_Tglass_1].start = 0.0;
  modelData->realVarDescriptors[RV_Rayonnement_y_signal].start = 0.0;
  modelData->realVarDescriptors[RV_Tout].start = 0.0;
  modelData->realVarDescriptors[RV_heatFlow].start = 0.0;
  modelData->realVarDescriptors[RV_heatSource_ISignal_signal].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_AGlass].start = 1.0;
  modelData->realVarDescriptors[RV_solarCollector_AReflector].start = 1.0;
  modelData->realVarDescriptors[RV_solarCollector_ATube].start = 1.0;
  modelData->realVarDescriptors[RV_solarCollector_IAM].start = 1.0;
  modelData->realVarDescriptors[RV_solarCollector_OptEff].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_TauAlphaN].start = 1.0;
  modelData->realVarDescriptors[RV_solarCollector_Tsky].start = 300.0;
  modelData->realVarDescriptors[RV_solarCollector_WAbsGlass_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WCondWall_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WConvGlass_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WConvWall_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WRadGlass_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WRadWall_1].start = 0.0;
  modelData->realVarDescriptors[RV_solarCollector_WTube_1].start = 0.0;
  // The benchmark's copy of the glass equation divides by solarCollector_cp_glass times this
  // value. With the built-in starts that is 720.0 * 1.0, whereas a start of 0.0 would make the
  // divisor zero until the variable has been computed.
  modelData->realVarDescriptors[RV_solarCollector_dM].start = 1.0;
  // The state equations, as the benchmark writes them out, divide by cse4, by cse5 and by a
  // product with cse6. They can therefore be evaluated only after these three have received values
  // other than the 0.0 they start with.
  modelData->realParamDescriptors[RP_cse4].start = 0.0;
  modelData->realParamDescriptors[RP_cse5].start = 0.0;
  modelData->realParamDescriptors[RP_cse6].start = 0.0;
  modelData->realParamDescriptors[RP_L].start = 450.0;
  modelData->realParamDescriptors[RP_Paroi3_D].start = 0.06;
  modelData->realParamDescriptors[RP_Paroi3_L].start = 0.0;
  modelData->realParamDescriptors[RP_Paroi3_T0].start = 350.0;
  modelData->realParamDescriptors[RP_Paroi3_Tp1_1].start = 0.0;
  modelData->realParamDescriptors[RP_Paroi3_WT1_1_T].start = 0.0;
  modelData->realParamDescriptors[RP_Paroi3_cpw].start = 1000.0;
  // Paroi3_dM and Paroi3_dx are divisors in the state equations too, the first together with
  // Paroi3_cpw and the second in the formula for the outer wall temperature. As with the cse
  // parameters, the equations need other values here than the starting 0.0.
  modelData->realParamDescriptors[RP_Paroi3_dM].start = 0.0;
  modelData->realParamDescriptors[RP_Paroi3_dx].start = 0.0;
  modelData->realParamDescriptors[RP_Paroi3_e].start = 0.006;
  modelData->realParamDescriptors[RP_Paroi3_lambda].start = 26.0;
  modelData->realParamDescriptors[RP_Paroi3_ntubes].start = 1.0;
  modelData->realParamDescriptors[RP_Paroi3_rhow].start = 7800.0;
  // A table of 74 rows and two columns, named by row and then column. Column 1 rises from row to
  // row: 0, 200, 1200, and from row 3 on it is 600 * (row - 1), so row 10 holds 5400 and row 74
  // holds 43800, which is also the stop time of the benchmark's default experiment. Column 2 holds
  // the value that belongs to that point.
  modelData->realParamDescriptors[RP_Rayonnement_Table_1_1].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_1_2].start = 700.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_2_1].start = 200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_2_2].start = 2.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_3_1].start = 1200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_3_2].start = 2.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_4_1].start = 1800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_4_2].start = 2.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_5_1].start = 2400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_5_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_6_1].start = 3000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_6_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_7_1].start = 3600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_7_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_8_1].start = 4200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_8_2].start = 327.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_9_1].start = 4800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_9_2].start = 287.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_10_1].start = 5400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_10_2].start = 176.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_11_1].start = 6000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_11_2].start = 410.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_12_1].start = 6600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_12_2].start = 299.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_13_1].start = 7200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_13_2].start = 26.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_14_1].start = 7800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_14_2].start = 168.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_15_1].start = 8400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_15_2].start = 485.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_16_1].start = 9000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_16_2].start = 482.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_17_1].start = 9600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_17_2].start = 664.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_18_1].start = 10200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_18_2].start = 344.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_19_1].start = 10800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_19_2].start = 684.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_20_1].start = 11400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_20_2].start = 564.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_21_1].start = 12000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_21_2].start = 460.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_22_1].start = 12600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_22_2].start = 560.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_23_1].start = 13200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_23_2].start = 611.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_24_1].start = 13800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_24_2].start = 557.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_25_1].start = 14400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_25_2].start = 682.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_26_1].start = 15000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_26_2].start = 785.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_27_1].start = 15600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_27_2].start = 321.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_28_1].start = 16200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_28_2].start = 850.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_29_1].start = 16800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_29_2].start = 330.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_30_1].start = 17400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_30_2].start = 619.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_31_1].start = 18000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_31_2].start = 480.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_32_1].start = 18600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_32_2].start = 192.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_33_1].start = 19200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_33_2].start = 750.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_34_1].start = 19800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_34_2].start = 650.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_35_1].start = 20400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_35_2].start = 450.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_36_1].start = 21000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_36_2].start = 350.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_37_1].start = 21600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_37_2].start = 763.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_38_1].start = 22200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_38_2].start = 455.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_39_1].start = 22800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_39_2].start = 290.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_40_1].start = 23400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_40_2].start = 494.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_41_1].start = 24000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_41_2].start = 800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_42_1].start = 24600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_42_2].start = 565.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_43_1].start = 25200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_43_2].start = 320.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_44_1].start = 25800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_44_2].start = 110.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_45_1].start = 26400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_45_2].start = 479.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_46_1].start = 27000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_46_2].start = 263.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_47_1].start = 27600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_47_2].start = 747.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_48_1].start = 28200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_48_2].start = 805.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_49_1].start = 28800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_49_2].start = 576.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_50_1].start = 29400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_50_2].start = 550.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_51_1].start = 30000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_51_2].start = 470.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_52_1].start = 30600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_52_2].start = 395.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_53_1].start = 31200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_53_2].start = 315.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_54_1].start = 31800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_54_2].start = 657.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_55_1].start = 32400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_55_2].start = 670.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_56_1].start = 33000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_56_2].start = 381.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_57_1].start = 33600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_57_2].start = 209.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_58_1].start = 34200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_58_2].start = 457.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_59_1].start = 34800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_59_2].start = 320.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_60_1].start = 35400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_60_2].start = 13.0;
  // From this row up to row 68 the second column stays at 0.1, and from row 69 to the end of the
  // table it is 0.0. The first column goes on in steps of 600 all the same.
  modelData->realParamDescriptors[RP_Rayonnement_Table_61_1].start = 36000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_61_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_62_1].start = 36600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_62_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_63_1].start = 37200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_63_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_64_1].start = 37800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_64_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_65_1].start = 38400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_65_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_66_1].start = 39000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_66_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_67_1].start = 39600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_67_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_68_1].start = 40200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_68_2].start = 0.1;
  modelData->realParamDescriptors[RP_Rayonnement_Table_69_1].start = 40800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_69_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_70_1].start = 41400.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_70_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_71_1].start = 42000.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_71_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_72_1].start = 42600.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_72_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_73_1].start = 43200.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_73_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_74_1].start = 43800.0;
  modelData->realParamDescriptors[RP_Rayonnement_Table_74_2].start = 0.0;
  // One Tu and one Ty parameter for each of the 74 table rows. They start at 0.0 while the table
  // above carries the numbers, so a host that reads these starts does not see the table's contents
  // in them.
  modelData->realParamDescriptors[RP_Rayonnement_Tu_1].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_3].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_4].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_5].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_6].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_7].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_8].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_9].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_10].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_11].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_12].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_13].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_14].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_15].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_16].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_17].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_18].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_19].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_20].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_21].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_22].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_23].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_24].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_25].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_26].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_27].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_28].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_29].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_30].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_31].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_32].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_33].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_34].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_35].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_36].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_37].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_38].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_39].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_40].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_41].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_42].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_43].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_44].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_45].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_46].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_47].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_48].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_49].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_50].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_51].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_52].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_53].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_54].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_55].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_56].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_57].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_58].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_59].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_60].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_61].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_62].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_63].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_64].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_65].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_66].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_67].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_68].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_69].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_70].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_71].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_72].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_73].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Tu_74].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_1].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_2].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_3].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_4].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_5].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_6].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_7].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_8].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_9].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_10].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_11].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_12].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_13].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_14].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_15].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_16].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_17].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_18].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_19].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_20].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_21].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_22].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_23].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_24].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_25].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_26].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_27].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_28].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_29].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_30].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_31].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_32].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_33].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_34].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_35].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_36].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_37].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_38].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_39].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_40].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_41].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_42].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_43].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_44].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_45].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_46].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_47].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_48].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_49].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_50].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_51].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_52].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_53].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_54].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_55].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_56].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_57].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_58].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_59].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_60].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_61].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_62].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_63].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_64].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_65].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_66].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_67].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_68].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_69].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_70].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_71].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_72].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_73].start = 0.0;
  modelData->realParamDescriptors[RP_Rayonnement_Ty_74].start = 0.0;
  // The benchmark's version of the equations reads the surrounding temperature from T_atm_k, not
  // from Tatm further down, which starts at 300.0. With T_atm_k still at 0.0 the convection term
  // would be computed against a temperature of 0.
  modelData->realParamDescriptors[RP_T_atm_k].start = 0.0;
  modelData->realParamDescriptors[RP_T_atm_y_signal].start = 0.0;
  // A host reaches a real parameter at NUMBER_OF_REAL_VARS plus its index, since the variables
  // come first in the numbering. The benchmark writes this one as NUMBER_OF_REAL_VARS + RP_Tatm.
  modelData->realParamDescriptors[RP_Tatm].start = 300.0;
  modelData->realParamDescriptors[RP_angle].start = 30.0;
  modelData->realParamDescriptors[RP_angle_incidence_k].start = 0.0;
  modelData->realParamDescriptors[RP_angle_incidence_y_signal].start = 0.0;
  modelData->realParamDescriptors[RP_heatSource_C_1_T].start = 0.0;
  // The wall equation takes the difference between this temperature and the wall state, so at a
  // wall state of 300.0 the built-in start gives no heat flow from the source.
  modelData->realParamDescriptors[RP_heatSource_T0_1].start = 300.0;
  modelData->realParamDescriptors[RP_heatSource_W0_1].start = 2000000.0;
  modelData->realParamDescriptors[RP_rad].start = 70.0;
  // In the wall equation radiation_k is multiplied by the reflector area and the optical
  // efficiency. While it is 0.0 that whole term vanishes, and only convection and radiation of the
  // glass are left in the tube's balance.
  modelData->realParamDescriptors[RP_radiation_k].start = 0.0;
  modelData->realParamDescriptors[RP_radiation_y_signal].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_AlphaGlass].start = 0.0302;
  modelData->realParamDescriptors[RP_solarCollector_AlphaN].start = 0.96;
  modelData->realParamDescriptors[RP_solarCollector_AtmTemp_signal].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_DGlass].start = 0.115;
  modelData->realParamDescriptors[RP_solarCollector_DTube].start = 0.07;
  modelData->realParamDescriptors[RP_solarCollector_EpsGlass].start = 0.86;
  modelData->realParamDescriptors[RP_solarCollector_EpsTube].start = 0.14;
  // This factor only scales the glass radiation, so at 1.0 it leaves the term as it is.
  modelData->realParamDescriptors[RP_solarCollector_F12].start = 1.0;
  modelData->realParamDescriptors[RP_solarCollector_Gamma].start = 0.83;
  modelData->realParamDescriptors[RP_solarCollector_ISun_signal].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_IncidenceAngle_signal].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_L].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_Lambda].start = 0.0289;
  modelData->realParamDescriptors[RP_solarCollector_PhiSun].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_R].start = 0.93;
  modelData->realParamDescriptors[RP_solarCollector_RimAngle].start = 70.0;
  modelData->realParamDescriptors[RP_solarCollector_T0].start = 350.0;
  modelData->realParamDescriptors[RP_solarCollector_Tatm].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_TauN].start = 0.95;
  modelData->realParamDescriptors[RP_solarCollector_Theta].start = 0.0;
  modelData->realParamDescriptors[RP_solarCollector_cp_glass].start = 720.0;
  modelData->realParamDescriptors[RP_solarCollector_e].start = 0.001;
  modelData->realParamDescriptors[RP_solarCollector_f].start = 1.79;
  modelData->realParamDescriptors[RP_solarCollector_h].start = 3.06;
  modelData->realParamDescriptors[RP_solarCollector_rho_glass].start = 2500.0;
  // Integer and boolean parameters have descriptor tables of their own, and their indices start
  // again from 0. There are no integer or boolean variables beside them, which is why the value
  // references of fmi2GetInteger and fmi2GetBoolean are limited by the parameter counts alone.
  modelData->intParamDescriptors[IP_NSection].start = 0;
  modelData->intParamDescriptors[IP_Paroi3_Ns].start = 0;
  modelData->intParamDescriptors[IP_Rayonnement_option_interpolation].start = 0;
  modelData->intParamDescriptors[IP_heatSource_N].start = 0;
  modelData->intParamDescriptors[IP_heatSource_option_temperature].start = 0;
  modelData->intParamDescriptors[IP_solarCollector_Ns].start = 0;
  modelData->boolParamDescriptors[BP_Paroi3_steady_state].start = 0;
  modelData->boolParamDescriptors[BP_solarCollector_steady_state].start = 0;
}

// The current values become the start attributes, so that what the host set
// before initialization survives the reset of all values from the starts.
void setStartValues(FmuInstance* comp) {
  SimulationData* data = comp->simulationData;
  ModelDescription* modelData = data->modelDescription;
  const SimulationState* simulationInfo = data->simulationState;
  // Slice 0 is the current one: fmi2SetTime and doStep write the model's time there as well. The
  // older slices are not read here.
  const double* realValues = data->timeSlices[0]->realValues;

  // The copy runs from the current value to the start attribute, the opposite way to
  // copyStartValuestoInitValues, which fmi2EnterInitializationMode calls next. A variable without
  // a line here would be set back to its old start by that second copy, and what the host had
  // written would be lost.
  modelData->realVarDescriptors[RV_Paroi3_Tp_1].start = realValues[RV_Paroi3_Tp_1];
  modelData->realVarDescriptors[RV_solarCollector_Tglass_1].start = realValues[RV_solarCollector_Tglass_1];
  // The derivatives and the computed variables are carried over like the states. None of them is
  // recomputed here: whatever slice 0 holds at this moment becomes the start, including values
  // that no evaluation has refreshed since the host's last write.
  modelData->realVarDescriptors[RV_der_Paroi3_Tp_1].start = realValues[RV_der_Paroi3_Tp_1];
  modelData->realVarDescriptors[RV_der_solarCollector_Tglass_1].start = realValues[RV_der_solarCollector_Tglass_1];
  modelData->realVarDescriptors[RV_Rayonnement_y_signal].start = realValues[RV_Rayonnement_y_signal];
  modelData->realVarDescriptors[RV_Tout].start = realValues[RV_Tout];
  modelData->realVarDescriptors[RV_heatFlow].start = realValues[RV_heatFlow];
  modelData->realVarDescriptors[RV_heatSource_ISignal_signal].start = realValues[RV_heatSource_ISignal_signal];
  modelData->realVarDescriptors[RV_solarCollector_AGlass].start = realValues[RV_solarCollector_AGlass];
  modelData->realVarDescriptors[RV_solarCollector_AReflector].start = realValues[RV_solarCollector_AReflector];
  modelData->realVarDescriptors[RV_solarCollector_ATube].start = realValues[RV_solarCollector_ATube];
  modelData->realVarDescriptors[RV_solarCollector_IAM].start = realValues[RV_solarCollector_IAM];
  modelData->realVarDescriptors[RV_solarCollector_OptEff].start = realValues[RV_solarCollector_OptEff];
  modelData->realVarDescriptors[RV_solarCollector_TauAlphaN].start = realValues[RV_solarCollector_TauAlphaN];
  modelData->realVarDescriptors[RV_solarCollector_Tsky].start = realValues[RV_solarCollector_Tsky];
  modelData->realVarDescriptors[RV_solarCollector_WAbsGlass_1].start = realValues[RV_solarCollector_WAbsGlass_1];
  modelData->realVarDescriptors[RV_solarCollector_WCondWall_1].start = realValues[RV_solarCollector_WCondWall_1];
  modelData->realVarDescriptors[RV_solarCollector_WConvGlass_1].start = realValues[RV_solarCollector_WConvGlass_1];
  modelData->realVarDescriptors[RV_solarCollector_WConvWall_1].start = realValues[RV_solarCollector_WConvWall_1];
  modelData->realVarDescriptors[RV_solarCollector_WRadGlass_1].start = realValues[RV_solarCollector_WRadGlass_1];
  modelData->realVarDescriptors[RV_solarCollector_WRadWall_1].start = realValues[RV_solarCollector_WRadWall_1];
  modelData->realVarDescriptors[RV_solarCollector_WTube_1].start = realValues[RV_solarCollector_WTube_1];
  modelData->realVarDescriptors[RV_solarCollector_dM].start = realValues[RV_solarCollector_dM];
  // Parameters live in the simulation state and not in a time slice, as they do not change with
  // time, so they have one current value each. If the host sets Tatm to 310.0 before
  // initialization, its start becomes 310.0 here and the later copy writes 310.0 back, where the
  // built-in 300.0 would otherwise return.
  modelData->realParamDescriptors[RP_cse4].start = simulationInfo->realParameters[RP_cse4];
  modelData->realParamDescriptors[RP_cse5].start = simulationInfo->realParameters[RP_cse5];
  modelData->realParamDescriptors[RP_cse6].start = simulationInfo->realParameters[RP_cse6];
  modelData->realParamDescriptors[RP_L].start = simulationInfo->realParameters[RP_L];
  modelData->realParamDescriptors[RP_Paroi3_D].start = simulationInfo->realParameters[RP_Paroi3_D];
  modelData->realParamDescriptors[RP_Paroi3_L].start = simulationInfo->realParameters[RP_Paroi3_L];
  modelData->realParamDescriptors[RP_Paroi3_T0].start = simulationInfo->realParameters[RP_Paroi3_T0];
  modelData->realParamDescriptors[RP_Paroi3_Tp1_1].start = simulationInfo->realParameters[RP_Paroi3_Tp1_1];
  modelData->realParamDescriptors[RP_Paroi3_WT1_1_T].start = simulationInfo->realParameters[RP_Paroi3_WT1_1_T];
  modelData->realParamDescriptors[RP_Paroi3_cpw].start = simulationInfo->realParameters[RP_Paroi3_cpw];
  modelData->realParamDescriptors[RP_Paroi3_dM].start = simulationInfo->realParameters[RP_Paroi3_dM];
  modelData->realParamDescriptors[RP_Paroi3_dx].start = simulationInfo->realParameters[RP_Paroi3_dx];
  modelData->realParamDescriptors[RP_Paroi3_e].start = simulationInfo->realParameters[RP_Paroi3_e];
  modelData->realParamDescriptors[RP_Paroi3_lambda].start = simulationInfo->realParameters[RP_Paroi3_lambda];
  modelData->realParamDescriptors[RP_Paroi3_ntubes].start = simulationInfo->realParameters[RP_Paroi3_ntubes];
  modelData->realParamDescriptors[RP_Paroi3_rhow].start = simulationInfo->realParameters[RP_Paroi3_rhow];
  // The host may have replaced single cells of the table, so each of the 148 cells is copied by
  // itself. The list has to cover the same indices as setDefaultStartValues, or some parameters
  // would return to their built-in starts while others keep the host's values.
  modelData->realParamDescriptors[RP_Rayonnement_Table_1_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_1_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_1_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_1_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_2_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_2_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_2_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_2_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_3_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_3_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_3_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_3_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_4_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_4_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_4_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_4_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_5_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_5_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_5_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_5_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_6_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_6_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_6_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_6_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_7_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_7_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_7_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_7_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_8_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_8_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_8_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_8_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_9_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_9_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_9_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_9_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_10_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_10_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_10_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_10_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_11_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_11_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_11_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_11_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_12_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_12_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_12_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_12_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_13_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_13_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_13_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_13_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_14_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_14_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_14_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_14_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_15_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_15_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_15_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_15_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_16_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_16_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_16_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_16_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_17_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_17_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_17_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_17_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_18_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_18_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_18_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_18_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_19_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_19_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_19_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_19_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_20_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_20_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_20_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_20_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_21_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_21_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_21_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_21_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_22_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_22_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_22_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_22_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_23_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_23_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_23_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_23_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_24_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_24_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_24_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_24_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_25_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_25_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_25_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_25_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_26_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_26_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_26_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_26_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_27_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_27_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_27_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_27_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_28_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_28_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_28_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_28_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_29_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_29_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_29_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_29_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_30_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_30_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_30_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_30_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_31_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_31_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_31_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_31_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_32_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_32_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_32_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_32_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_33_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_33_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_33_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_33_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_34_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_34_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_34_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_34_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_35_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_35_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_35_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_35_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_36_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_36_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_36_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_36_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_37_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_37_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_37_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_37_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_38_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_38_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_38_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_38_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_39_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_39_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_39_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_39_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_40_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_40_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_40_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_40_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_41_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_41_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_41_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_41_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_42_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_42_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_42_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_42_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_43_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_43_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_43_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_43_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_44_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_44_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_44_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_44_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_45_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_45_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_45_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_45_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_46_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_46_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_46_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_46_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_47_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_47_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_47_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_47_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_48_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_48_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_48_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_48_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_49_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_49_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_49_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_49_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_50_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_50_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_50_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_50_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_51_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_51_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_51_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_51_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_52_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_52_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_52_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_52_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_53_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_53_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_53_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_53_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_54_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_54_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_54_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_54_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_55_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_55_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_55_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_55_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_56_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_56_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_56_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_56_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_57_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_57_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_57_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_57_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_58_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_58_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_58_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_58_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_59_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_59_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_59_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_59_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_60_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_60_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_60_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_60_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_61_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_61_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_61_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_61_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_62_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_62_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_62_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_62_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_63_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_63_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_63_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_63_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_64_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_64_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_64_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_64_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_65_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_65_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_65_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_65_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_66_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_66_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_66_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_66_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_67_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_67_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_67_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_67_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_68_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_68_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_68_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_68_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_69_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_69_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_69_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_69_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_70_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_70_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_70_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_70_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_71_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_71_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_71_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_71_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_72_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_72_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_72_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_72_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_73_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_73_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_73_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_73_2];
  modelData->realParamDescriptors[RP_Rayonnement_Table_74_1].start = simulationInfo->realParameters[RP_Rayonnement_Table_74_1];
  modelData->realParamDescriptors[RP_Rayonnement_Table_74_2].start = simulationInfo->realParameters[RP_Rayonnement_Table_74_2];
  // The Tu and Ty parameters are saved with their current contents, whether these came from the
  // host or from an earlier evaluation.
  modelData->realParamDescriptors[RP_Rayonnement_Tu_1].start = simulationInfo->realParameters[RP_Rayonnement_Tu_1];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_2].start = simulationInfo->realParameters[RP_Rayonnement_Tu_2];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_3].start = simulationInfo->realParameters[RP_Rayonnement_Tu_3];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_4].start = simulationInfo->realParameters[RP_Rayonnement_Tu_4];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_5].start = simulationInfo->realParameters[RP_Rayonnement_Tu_5];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_6].start = simulationInfo->realParameters[RP_Rayonnement_Tu_6];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_7].start = simulationInfo->realParameters[RP_Rayonnement_Tu_7];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_8].start = simulationInfo->realParameters[RP_Rayonnement_Tu_8];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_9].start = simulationInfo->realParameters[RP_Rayonnement_Tu_9];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_10].start = simulationInfo->realParameters[RP_Rayonnement_Tu_10];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_11].start = simulationInfo->realParameters[RP_Rayonnement_Tu_11];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_12].start = simulationInfo->realParameters[RP_Rayonnement_Tu_12];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_13].start = simulationInfo->realParameters[RP_Rayonnement_Tu_13];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_14].start = simulationInfo->realParameters[RP_Rayonnement_Tu_14];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_15].start = simulationInfo->realParameters[RP_Rayonnement_Tu_15];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_16].start = simulationInfo->realParameters[RP_Rayonnement_Tu_16];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_17].start = simulationInfo->realParameters[RP_Rayonnement_Tu_17];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_18].start = simulationInfo->realParameters[RP_Rayonnement_Tu_18];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_19].start = simulationInfo->realParameters[RP_Rayonnement_Tu_19];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_20].start = simulationInfo->realParameters[RP_Rayonnement_Tu_20];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_21].start = simulationInfo->realParameters[RP_Rayonnement_Tu_21];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_22].start = simulationInfo->realParameters[RP_Rayonnement_Tu_22];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_23].start = simulationInfo->realParameters[RP_Rayonnement_Tu_23];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_24].start = simulationInfo->realParameters[RP_Rayonnement_Tu_24];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_25].start = simulationInfo->realParameters[RP_Rayonnement_Tu_25];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_26].start = simulationInfo->realParameters[RP_Rayonnement_Tu_26];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_27].start = simulationInfo->realParameters[RP_Rayonnement_Tu_27];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_28].start = simulationInfo->realParameters[RP_Rayonnement_Tu_28];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_29].start = simulationInfo->realParameters[RP_Rayonnement_Tu_29];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_30].start = simulationInfo->realParameters[RP_Rayonnement_Tu_30];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_31].start = simulationInfo->realParameters[RP_Rayonnement_Tu_31];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_32].start = simulationInfo->realParameters[RP_Rayonnement_Tu_32];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_33].start = simulationInfo->realParameters[RP_Rayonnement_Tu_33];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_34].start = simulationInfo->realParameters[RP_Rayonnement_Tu_34];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_35].start = simulationInfo->realParameters[RP_Rayonnement_Tu_35];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_36].start = simulationInfo->realParameters[RP_Rayonnement_Tu_36];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_37].start = simulationInfo->realParameters[RP_Rayonnement_Tu_37];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_38].start = simulationInfo->realParameters[RP_Rayonnement_Tu_38];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_39].start = simulationInfo->realParameters[RP_Rayonnement_Tu_39];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_40].start = simulationInfo->realParameters[RP_Rayonnement_Tu_40];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_41].start = simulationInfo->realParameters[RP_Rayonnement_Tu_41];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_42].start = simulationInfo->realParameters[RP_Rayonnement_Tu_42];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_43].start = simulationInfo->realParameters[RP_Rayonnement_Tu_43];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_44].start = simulationInfo->realParameters[RP_Rayonnement_Tu_44];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_45].start = simulationInfo->realParameters[RP_Rayonnement_Tu_45];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_46].start = simulationInfo->realParameters[RP_Rayonnement_Tu_46];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_47].start = simulationInfo->realParameters[RP_Rayonnement_Tu_47];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_48].start = simulationInfo->realParameters[RP_Rayonnement_Tu_48];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_49].start = simulationInfo->realParameters[RP_Rayonnement_Tu_49];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_50].start = simulationInfo->realParameters[RP_Rayonnement_Tu_50];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_51].start = simulationInfo->realParameters[RP_Rayonnement_Tu_51];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_52].start = simulationInfo->realParameters[RP_Rayonnement_Tu_52];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_53].start = simulationInfo->realParameters[RP_Rayonnement_Tu_53];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_54].start = simulationInfo->realParameters[RP_Rayonnement_Tu_54];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_55].start = simulationInfo->realParameters[RP_Rayonnement_Tu_55];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_56].start = simulationInfo->realParameters[RP_Rayonnement_Tu_56];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_57].start = simulationInfo->realParameters[RP_Rayonnement_Tu_57];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_58].start = simulationInfo->realParameters[RP_Rayonnement_Tu_58];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_59].start = simulationInfo->realParameters[RP_Rayonnement_Tu_59];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_60].start = simulationInfo->realParameters[RP_Rayonnement_Tu_60];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_61].start = simulationInfo->realParameters[RP_Rayonnement_Tu_61];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_62].start = simulationInfo->realParameters[RP_Rayonnement_Tu_62];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_63].start = simulationInfo->realParameters[RP_Rayonnement_Tu_63];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_64].start = simulationInfo->realParameters[RP_Rayonnement_Tu_64];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_65].start = simulationInfo->realParameters[RP_Rayonnement_Tu_65];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_66].start = simulationInfo->realParameters[RP_Rayonnement_Tu_66];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_67].start = simulationInfo->realParameters[RP_Rayonnement_Tu_67];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_68].start = simulationInfo->realParameters[RP_Rayonnement_Tu_68];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_69].start = simulationInfo->realParameters[RP_Rayonnement_Tu_69];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_70].start = simulationInfo->realParameters[RP_Rayonnement_Tu_70];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_71].start = simulationInfo->realParameters[RP_Rayonnement_Tu_71];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_72].start = simulationInfo->realParameters[RP_Rayonnement_Tu_72];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_73].start = simulationInfo->realParameters[RP_Rayonnement_Tu_73];
  modelData->realParamDescriptors[RP_Rayonnement_Tu_74].start = simulationInfo->realParameters[RP_Rayonnement_Tu_74];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_1].start = simulationInfo->realParameters[RP_Rayonnement_Ty_1];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_2].start = simulationInfo->realParameters[RP_Rayonnement_Ty_2];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_3].start = simulationInfo->realParameters[RP_Rayonnement_Ty_3];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_4].start = simulationInfo->realParameters[RP_Rayonnement_Ty_4];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_5].start = simulationInfo->realParameters[RP_Rayonnement_Ty_5];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_6].start = simulationInfo->realParameters[RP_Rayonnement_Ty_6];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_7].start = simulationInfo->realParameters[RP_Rayonnement_Ty_7];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_8].start = simulationInfo->realParameters[RP_Rayonnement_Ty_8];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_9].start = simulationInfo->realParameters[RP_Rayonnement_Ty_9];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_10].start = simulationInfo->realParameters[RP_Rayonnement_Ty_10];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_11].start = simulationInfo->realParameters[RP_Rayonnement_Ty_11];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_12].start = simulationInfo->realParameters[RP_Rayonnement_Ty_12];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_13].start = simulationInfo->realParameters[RP_Rayonnement_Ty_13];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_14].start = simulationInfo->realParameters[RP_Rayonnement_Ty_14];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_15].start = simulationInfo->realParameters[RP_Rayonnement_Ty_15];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_16].start = simulationInfo->realParameters[RP_Rayonnement_Ty_16];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_17].start = simulationInfo->realParameters[RP_Rayonnement_Ty_17];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_18].start = simulationInfo->realParameters[RP_Rayonnement_Ty_18];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_19].start = simulationInfo->realParameters[RP_Rayonnement_Ty_19];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_20].start = simulationInfo->realParameters[RP_Rayonnement_Ty_20];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_21].start = simulationInfo->realParameters[RP_Rayonnement_Ty_21];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_22].start = simulationInfo->realParameters[RP_Rayonnement_Ty_22];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_23].start = simulationInfo->realParameters[RP_Rayonnement_Ty_23];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_24].start = simulationInfo->realParameters[RP_Rayonnement_Ty_24];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_25].start = simulationInfo->realParameters[RP_Rayonnement_Ty_25];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_26].start = simulationInfo->realParameters[RP_Rayonnement_Ty_26];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_27].start = simulationInfo->realParameters[RP_Rayonnement_Ty_27];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_28].start = simulationInfo->realParameters[RP_Rayonnement_Ty_28];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_29].start = simulationInfo->realParameters[RP_Rayonnement_Ty_29];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_30].start = simulationInfo->realParameters[RP_Rayonnement_Ty_30];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_31].start = simulationInfo->realParameters[RP_Rayonnement_Ty_31];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_32].start = simulationInfo->realParameters[RP_Rayonnement_Ty_32];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_33].start = simulationInfo->realParameters[RP_Rayonnement_Ty_33];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_34].start = simulationInfo->realParameters[RP_Rayonnement_Ty_34];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_35].start = simulationInfo->realParameters[RP_Rayonnement_Ty_35];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_36].start = simulationInfo->realParameters[RP_Rayonnement_Ty_36];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_37].start = simulationInfo->realParameters[RP_Rayonnement_Ty_37];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_38].start = simulationInfo->realParameters[RP_Rayonnement_Ty_38];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_39].start = simulationInfo->realParameters[RP_Rayonnement_Ty_39];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_40].start = simulationInfo->realParameters[RP_Rayonnement_Ty_40];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_41].start = simulationInfo->realParameters[RP_Rayonnement_Ty_41];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_42].start = simulationInfo->realParameters[RP_Rayonnement_Ty_42];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_43].start = simulationInfo->realParameters[RP_Rayonnement_Ty_43];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_44].start = simulationInfo->realParameters[RP_Rayonnement_Ty_44];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_45].start = simulationInfo->realParameters[RP_Rayonnement_Ty_45];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_46].start = simulationInfo->realParameters[RP_Rayonnement_Ty_46];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_47].start = simulationInfo->realParameters[RP_Rayonnement_Ty_47];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_48].start = simulationInfo->realParameters[RP_Rayonnement_Ty_48];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_49].start = simulationInfo->realParameters[RP_Rayonnement_Ty_49];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_50].start = simulationInfo->realParameters[RP_Rayonnement_Ty_50];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_51].start = simulationInfo->realParameters[RP_Rayonnement_Ty_51];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_52].start = simulationInfo->realParameters[RP_Rayonnement_Ty_52];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_53].start = simulationInfo->realParameters[RP_Rayonnement_Ty_53];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_54].start = simulationInfo->realParameters[RP_Rayonnement_Ty_54];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_55].start = simulationInfo->realParameters[RP_Rayonnement_Ty_55];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_56].start = simulationInfo->realParameters[RP_Rayonnement_Ty_56];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_57].start = simulationInfo->realParameters[RP_Rayonnement_Ty_57];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_58].start = simulationInfo->realParameters[RP_Rayonnement_Ty_58];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_59].start = simulationInfo->realParameters[RP_Rayonnement_Ty_59];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_60].start = simulationInfo->realParameters[RP_Rayonnement_Ty_60];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_61].start = simulationInfo->realParameters[RP_Rayonnement_Ty_61];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_62].start = simulationInfo->realParameters[RP_Rayonnement_Ty_62];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_63].start = simulationInfo->realParameters[RP_Rayonnement_Ty_63];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_64].start = simulationInfo->realParameters[RP_Rayonnement_Ty_64];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_65].start = simulationInfo->realParameters[RP_Rayonnement_Ty_65];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_66].start = simulationInfo->realParameters[RP_Rayonnement_Ty_66];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_67].start = simulationInfo->realParameters[RP_Rayonnement_Ty_67];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_68].start = simulationInfo->realParameters[RP_Rayonnement_Ty_68];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_69].start = simulationInfo->realParameters[RP_Rayonnement_Ty_69];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_70].start = simulationInfo->realParameters[RP_Rayonnement_Ty_70];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_71].start = simulationInfo->realParameters[RP_Rayonnement_Ty_71];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_72].start = simulationInfo->realParameters[RP_Rayonnement_Ty_72];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_73].start = simulationInfo->realParameters[RP_Rayonnement_Ty_73];
  modelData->realParamDescriptors[RP_Rayonnement_Ty_74].start = simulationInfo->realParameters[RP_Rayonnement_Ty_74];
  modelData->realParamDescriptors[RP_T_atm_k].start = simulationInfo->realParameters[RP_T_atm_k];
  modelData->realParamDescriptors[RP_T_atm_y_signal].start = simulationInfo->realParameters[RP_T_atm_y_signal];
  // A reference that the host writes through fmi2SetReal ends up in this array before
  // initialization, so reading the array here is enough to pick up its settings. The host's calls
  // need not be recorded separately.
  modelData->realParamDescriptors[RP_Tatm].start = simulationInfo->realParameters[RP_Tatm];
  modelData->realParamDescriptors[RP_angle].start = simulationInfo->realParameters[RP_angle];
  modelData->realParamDescriptors[RP_angle_incidence_k].start = simulationInfo->realParameters[RP_angle_incidence_k];
  modelData->realParamDescriptors[RP_angle_incidence_y_signal].start = simulationInfo->realParameters[RP_angle_incidence_y_signal];
  modelData->realParamDescriptors[RP_heatSource_C_1_T].start = simulationInfo->realParameters[RP_heatSource_C_1_T];
  modelData->realParamDescriptors[RP_heatSource_T0_1].start = simulationInfo->realParameters[RP_heatSource_T0_1];
  modelData->realParamDescriptors[RP_heatSource_W0_1].start = simulationInfo->realParameters[RP_heatSource_W0_1];
  modelData->realParamDescriptors[RP_rad].start = simulationInfo->realParameters[RP_rad];
  modelData->realParamDescriptors[RP_radiation_k].start = simulationInfo->realParameters[RP_radiation_k];
  modelData->realParamDescriptors[RP_radiation_y_signal].start = simulationInfo->realParameters[RP_radiation_y_signal];
  modelData->realParamDescriptors[RP_solarCollector_AlphaGlass].start = simulationInfo->realParameters[RP_solarCollector_AlphaGlass];
  modelData->realParamDescriptors[RP_solarCollector_AlphaN].start = simulationInfo->realParameters[RP_solarCollector_AlphaN];
  modelData->realParamDescriptors[RP_solarCollector_AtmTemp_signal].start = simulationInfo->realParameters[RP_solarCollector_AtmTemp_signal];
  modelData->realParamDescriptors[RP_solarCollector_DGlass].start = simulationInfo->realParameters[RP_solarCollector_DGlass];
  modelData->realParamDescriptors[RP_solarCollector_DTube].start = simulationInfo->realParameters[RP_solarCollector_DTube];
  modelData->realParamDescriptors[RP_solarCollector_EpsGlass].start = simulationInfo->realParameters[RP_solarCollector_EpsGlass];
  modelData->realParamDescriptors[RP_solarCollector_EpsTube].start = simulationInfo->realParameters[RP_solarCollector_EpsTube];
  modelData->realParamDescriptors[RP_solarCollector_F12].start = simulationInfo->realParameters[RP_solarCollector_F12];
  modelData->realParamDescriptors[RP_solarCollector_Gamma].start = simulationInfo->realParameters[RP_solarCollector_Gamma];
  modelData->realParamDescriptors[RP_solarCollector_ISun_signal].start = simulationInfo->realParameters[RP_solarCollector_ISun_signal];
  modelData->realParamDescriptors[RP_solarCollector_IncidenceAngle_signal].start = simulationInfo->realParameters[RP_solarCollector_IncidenceAngle_signal];
  modelData->realParamDescriptors[RP_solarCollector_L].start = simulationInfo->realParameters[RP_solarCollector_L];
  modelData->realParamDescriptors[RP_solarCollector_Lambda].start = simulationInfo->realParameters[RP_solarCollector_Lambda];
  modelData->realParamDescriptors[RP_solarCollector_PhiSun].start = simulationInfo->realParameters[RP_solarCollector_PhiSun];
  modelData->realParamDescriptors[RP_solarCollector_R].start = simulationInfo->realParameters[RP_solarCollector_R];
  modelData->realParamDescriptors[RP_solarCollector_RimAngle].start = simulationInfo->realParameters[RP_solarCollector_RimAngle];
  modelData->realParamDescriptors[RP_solarCollector_T0].start = simulationInfo->realParameters[RP_solarCollector_T0];
  modelData->realParamDescriptors[RP_solarCollector_Tatm].start = simulationInfo->realParameters[RP_solarCollector_Tatm];
  modelData->realParamDescriptors[RP_solarCollector_TauN].start = simulationInfo->realParameters[RP_solarCollector_TauN];
  modelData->realParamDescriptors[RP_solarCollector_Theta].start = simulationInfo->realParameters[RP_solarCollector_Theta];
  modelData->realParamDescriptors[RP_solarCollector_cp_glass].start = simulationInfo->realParameters[RP_solarCollector_cp_glass];
  modelData->realParamDescriptors[RP_solarCollector_e].start = simulationInfo->realParameters[RP_solarCollector_e];
  modelData->realParamDescriptors[RP_solarCollector_f].start = simulationInfo->realParameters[RP_solarCollector_f];
  modelData->realParamDescriptors[RP_solarCollector_h].start = simulationInfo->realParameters[RP_solarCollector_h];
  modelData->realParamDescriptors[RP_solarCollector_rho_glass].start = simulationInfo->realParameters[RP_solarCollector_rho_glass];
  // The integer parameters come from an array of their own, indexed by the IP constants. Mixing
  // these up with the RP constants would compile, since both are plain indices, but would read
  // another parameter.
  modelData->intParamDescriptors[IP_NSection].start = simulationInfo->integerParameters[IP_NSection];
  modelData->intParamDescriptors[IP_Paroi3_Ns].start = simulationInfo->integerParameters[IP_Paroi3_Ns];
  modelData->intParamDescriptors[IP_Rayonnement_option_interpolation].start = simulationInfo->integerParameters[IP_Rayonnement_option_interpolation];
  modelData->intParamDescriptors[IP_heatSource_N].start = simulationInfo->integerParameters[IP_heatSource_N];
  modelData->intParamDescriptors[IP_heatSource_option_temperature].start = simulationInfo->integerParameters[IP_heatSource_option_temperature];
  modelData->intParamDescriptors[IP_solarCollector_Ns].start = simulationInfo->integerParameters[IP_solarCollector_Ns];
  // The last of the four descriptor tables. After this line the starts describe the same model as
  // the current values, and the caller may reset the values from the starts without changing what
  // the host asked for.
  modelData->boolParamDescriptors[BP_Paroi3_steady_state].start = simulationInfo->booleanParameters[BP_Paroi3_steady_state];
  modelData->boolParamDescriptors[BP_solarCollector_steady_state].start = simulationInfo->booleanParameters[BP_solarCollector_steady_state];
}

// ---------------------------------------------------------------------------
// Inquiry and logging

const char* fmi2GetTypesPlatform(void) noexcept { return fmi2TypesPlatform; }

// Takes no instance and touches no shared setting, like the platform inquiry above, so a host can
// check both answers before it instantiates anything.
const char* fmi2GetVersion(void) noexcept { return fmi2Version; }

// Sets the instance's logging switch and one flag per category. An empty list of categories
// addresses the whole set; a list with names addresses just those and clears the others. A name
// the model does not know is reported to the host as a warning, and the call still succeeds.
fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) noexcept {
  auto* comp = static_cast<FmuInstance*>(c);
  if (invalidCall(comp, "fmi2SetDebugLogging")) return fmi2Error;
  // Checked before anything changes, so a refused call leaves the flags alone.
  if (nCategories > 0) {
    if (nullPointer(comp, "fmi2SetDebugLogging", "categories[]", categories)) return fmi2Error;
    // Each name is checked before the first flag is written. A null in the third place must not
    // leave the flags of the first two already changed, and the comparison further down passes the
    // names to strcmp, which cannot take a null.
    for (size_t i = 0; i < nCategories; ++i) {
      if (nullPointer(comp, "fmi2SetDebugLogging", "categories[]", categories[i])) {
        return fmi2Error;
      }
    }
  }

  // The general switch follows the argument even when a list of categories is given. The flags
  // below refine it by category.
  comp->loggingOn = loggingOn;
  // With no categories each flag takes the value of loggingOn. With a list they are all cleared
  // first, so one known name with loggingOn true leaves exactly that flag set, and a list with
  // loggingOn false leaves none set.
  for (int32_t& flag : comp->logCategories) flag = nCategories == 0 ? loggingOn : 0;
  for (size_t i = 0; i < nCategories; ++i) {
    // Names are matched whole and with their case, since strcmp has to return 0. Prefixes or other
    // spellings count as unknown.
    const auto known =
        std::find_if(logCategoriesNames.begin(), logCategoriesNames.end(),
                     [&](const char* name) { return std::strcmp(name, categories[i]) == 0; });
    if (known != logCategoriesNames.end()) {
      // The position of the name is the position of the flag, so logCategoriesNames and
      // logCategories have to list the categories in the same order. A name found at position 2
      // switches flag 2.
      comp->logCategories[known - logCategoriesNames.begin()] = loggingOn;
    } else {
      // Sent whatever the flags say: the host asked for something we lack.
      hostLog(comp, fmi2Warning, "logStatusError",
              "logging category '%s' is not supported by model", categories[i]);
    }
  }
  // Logged only now, so that the message is judged by the new flags: switching the logging on
  // records this very call, and switching it off keeps it silent.
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetDebugLogging");
  return fmi2OK;
}

// ---------------------------------------------------------------------------
// Lifecycle

namespace {

// Only a change of type, with no check of its own: a null handle stays null. The interface
// functions pass the result on to invalidCall or test it for null themselves before they use it.
FmuInstance* asInstance(fmi2Component c) { return static_cast<FmuInstance*>(c); }

// The host formats the messages: a missing text goes to it as an empty one.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The allocator table and the assertion hooks are process-wide, and every
// instantiation installs the same ones. Written under one lock and only where
// they differ, they are written by the first instantiation alone (unless
// something else replaced them since), and every thread that reads them in a
// later call has taken the lock after that write.
std::mutex sharedSettingsLock;

template <class T>
void installShared(T& setting, const T& value) {
  // The lock covers the comparison as well as the write. Comparing outside it would let one thread
  // read the setting while another is writing it.
  const std::lock_guard<std::mutex> lock(sharedSettingsLock);
  // When the setting already holds the value it is only read, so a second instance does not write
  // to something that running instances are using.
  if (setting != value) setting = value;
}

// The co-simulation solver; an error raised by its set-up is caught here like
// those of the model's set-up.
bool setUpSolver(FmuInstance* comp) {
  // False means that an error was raised inside and the solver cannot be relied on. The two
  // callers, completeInstance and fmi2Reset, turn that into a failed call. The fmuKind and the
  // model have to be in place before this runs, as the choice below and the solver's set-up read
  // them.
  return jex_protect(comp->threadData, Protect::Both, kKeepStage, [&] {
    if (comp->fmuKind == fmi2CoSimulation) {
      FMI2CS_initializeSolverData(comp);
    } else {
      // A null pointer marks an instance without an integrator. restartIntegrator then does
      // nothing, fmi2Reset skips the release of solver data, and doStep finds no method to run.
      comp->coSimSolverInfo = nullptr;
    }
  });
}

// Running out of memory is kept apart from other failures so that instantiate can give the host
// the matching message. In both cases the caller still owns the instance and releases it.
enum class Completion { done, outOfMemory, failed };

// Everything of fmi2Instantiate from the hooks on, with the instance's
// ThreadData standing for the calling thread.
Completion completeInstance(FmuInstance* comp, fmi2Type fmuType, fmi2String fmuResourceLocation,
                            fmi2Boolean loggingOn, fmi2ComponentEnvironment environment) {
  // The hooks come before the model's set-up, so that an assertion raised during the set-up
  // already goes through the FMI versions of them.
  installShared(vux_assert, vux_assert_t{vux_assert_fmi});
  installShared(vux_assert_warning, vux_assert_warning_t{vux_assert_fmi_warning});

  // The kind is stored ahead of the solver's set-up at the end, which decides by it whether an
  // integrator is built at all. The same field later picks the state that follows the
  // initialization.
  comp->fmuKind = fmuType;
  comp->state = model_state_instantiated;
  // The environment is the host's own pointer. It is only stored and handed back, and this code
  // does not look into it.
  comp->componentEnvironment = environment;
  comp->loggingOn = loggingOn;

  ModelDescription* model = comp->simulationData->modelDescription;
  // A location that cannot be turned into a directory is not an error: the instance is built
  // without a resources directory and the log gets a warning. The benchmark uses this on purpose
  // to run without a settings file, which selects explicit Euler in place of CVODE.
  if (const std::optional<std::string> dir = Tolvane_parseFmuResourcePath(fmuResourceLocation)) {
    // The text in dir lives only as long as this branch, so the model needs a copy. It comes from
    // the host's allocator, which takes a count and an element size like calloc. One byte is added
    // for the end mark: a path of 20 characters takes 21 bytes.
    auto* copy = static_cast<char*>(comp->hostCallbacks.allocateMemory(dir->size() + 1, 1));
    if (copy == nullptr) return Completion::outOfMemory;
    // Copying size() + 1 bytes brings the terminating zero along, so the copy can be read as a C
    // string without relying on the allocator to clear the memory.
    std::memcpy(copy, dir->c_str(), dir->size() + 1);
    // Set before the model and the solver are set up, because files in that directory, such as the
    // solver settings, are looked for only through this field.
    model->resourcesDir = copy;
  } else {
    filteredLog(comp, fmi2OK, LogCategory::statusWarning,
                "fmi2Instantiate: Ignoring unknown resource URI: %s", orEmpty(fmuResourceLocation));
  }

  // The buffers below are sized by the counts in the model description and the Jacobians need a
  // model that is set up, so nothing further is tried when this step fails.
  if (!setUpModel(comp)) return Completion::failed;

  // Two answers are needed from the protected block: whether it ran to its end, and whether the
  // host supplied the memory. The flag lives outside the block so that it can be read afterwards.
  bool buffersAllocated = false;
  const bool completed = jex_protect(comp->threadData, Protect::Both, kKeepStage, [&] {
    setUpFmiJacobians(comp);
    const fmi2CallbackFunctions& host = comp->hostCallbacks;
    // A negative count would turn into a huge number when converted to size_t: -1 becomes the
    // largest value of the type. Raising it to 0 first makes such a count mean no elements.
    const auto states = static_cast<size_t>(std::max(model->nStates, 0));
    const auto indicators = static_cast<size_t>(std::max(model->nZeroCrossings, 0));
    // These three buffers are allocated once and reused by each co-simulation step, which fills
    // them with states and derivatives. Allocating them here keeps the steps themselves from
    // asking the host for memory.
    comp->stateBuffer = static_cast<double*>(host.allocateMemory(states, sizeof(double)));
    comp->derivativeBuffer = static_cast<double*>(host.allocateMemory(states, sizeof(double)));
    comp->eventIndicatorBuffer =
        static_cast<double*>(host.allocateMemory(indicators, sizeof(double)));
    // An allocator may return null for a request of zero elements, so a null counts as a failure
    // only when the count is above zero. With 2 states and no zero crossings, both state buffers
    // have to exist while the indicator buffer may be null.
    buffersAllocated =
        (states == 0 || (comp->stateBuffer != nullptr && comp->derivativeBuffer != nullptr)) &&
        (indicators == 0 || comp->eventIndicatorBuffer != nullptr);
  });
  // This test comes first because a raised error leaves buffersAllocated at false too. In the
  // other order such an error would be reported to the host as a lack of memory.
  if (!completed) return Completion::failed;
  if (!buffersAllocated) return Completion::outOfMemory;
  // Nothing has been evaluated yet, so the first read of a value has to trigger an evaluation
  // instead of returning what the arrays happen to hold.
  comp->needUpdate = kNeedUpdate;
  // The solver comes last because it works on the finished model. For model exchange this step
  // only sets the solver pointer to null.
  return setUpSolver(comp) ? Completion::done : Completion::failed;
}

// Checks the arguments from the least to the most demanding, builds the instance and either hands
// it to the host or reports why there is none. The checks are ordered by what they need: the
// logger first, since the other refusals are sent through it, then the memory functions, the name
// and the GUID. Each refusal returns null.
fmi2Component instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                          fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                          fmi2Boolean loggingOn) {
  // Read before anything else, since the scope further down makes the new instance's record stand
  // for the thread. A null says that the thread had no record when the host called.
  ThreadData* parent = jex_threadData();
  // Without a logger there is no way to tell the host anything, so this is the one refusal that
  // gives no message.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  // Before an instance exists the host's own record addresses the messages,
  // whatever the logging flags will say.
  const auto early = [&](const char* format, auto... args) {
    // The arguments go on unchanged to the host's logger, which formats them itself, so they have
    // to match the format in number and type as with printf. A null string would reach that
    // formatting too, hence orEmpty around the GUID further down.
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error", format,
                      args...);
  };
  // Both memory functions are needed, as the instance and its buffers come from the host's
  // allocator and have to go back through its release function. With just one of them the instance
  // could not be built or could not be freed.
  if (functions->allocateMemory == nullptr || functions->freeMemory == nullptr) {
    early("fmi2Instantiate: Missing callback function.");
    return nullptr;
  }
  // The pooled allocator is installed only when the thread brings no record of its own. A thread
  // that has one already runs under this run time, and the allocator chosen there is left alone.
  if (parent == nullptr) installShared(vux_alloc_interface, vux_alloc_interface_pooled);
  jex_init_nogc();
  // Called through the table, so it has to follow the line that installs the table. The pool is
  // then ready before the model's set-up makes its first request.
  vux_alloc_interface.init();
  // An empty name is refused like a missing one. The test for null has to stand first, since the
  // second half reads the first character.
  if (instanceName == nullptr || instanceName[0] == '\0') {
    early("fmi2Instantiate: Missing instance name.");
    return nullptr;
  }
  // The GUID ties the library to its model description. Only an exact match is accepted, because a
  // description of another model would number the variables differently and the host would read
  // and write the wrong ones.
  if (fmuGUID == nullptr || std::strcmp(fmuGUID, PLENWICK_CORRINDEL_GUID) != 0) {
    early("fmi2Instantiate: Wrong GUID %s. Expected %s.", orEmpty(fmuGUID),
          PLENWICK_CORRINDEL_GUID);
    return nullptr;
  }

  // The owner releases the instance on each return that does not call release(), so the failure
  // paths below need no clean-up of their own.
  OwnedInstance comp = allocateInstance(instanceName, fmuGUID, functions);
  if (!comp) {
    early("fmi2Instantiate: Out of memory.");
    return nullptr;
  }
  // Keeps the record the thread had before this call with the instance. Once the scope below is
  // open, the thread's current record is the instance's own and would no longer tell.
  comp->parentThreadData = parent;
  // The categories are set before the model is built, so that warnings during the set-up, such as
  // the one for an unknown resource location, can already pass the filter. fmi2SetDebugLogging can
  // narrow the choice later.
  for (int32_t& flag : comp->logCategories) flag = loggingOn;

  // Declared outside the block below, because the result is used after the scope has closed.
  Completion completion;
  {
    // The block ends before the outcome is handled, so the thread stops using the instance's
    // record before the instance is given to the host or destroyed. Without the inner braces the
    // scope would still be open while the failure messages are sent.
    ThreadDataScope scope(comp.get());
    completion = completeInstance(comp.get(), fmuType, fmuResourceLocation, loggingOn,
                                  functions->componentEnvironment);
    if (completion == Completion::done) {
      // Sent through the filter as an ordinary trace of the call, unlike the failures below, which
      // reach the host whatever the logging flags say.
      filteredLog(comp.get(), fmi2OK, LogCategory::fmi2Call, "fmi2Instantiate: GUID=%s", fmuGUID);
    }
  }
  switch (completion) {
    case Completion::done:
      // The host owns the instance from here on and gives it back through fmi2FreeInstance.
      // Returning comp.get() instead would hand out a pointer to an instance that is destroyed
      // when this function ends.
      return comp.release();
    case Completion::outOfMemory:
      // The message uses the instance, which is still alive at this point: it is destroyed only
      // when the function returns and the owner goes out of scope.
      hostLog(comp.get(), fmi2Error, "error", "fmi2Instantiate: Out of memory.");
      return nullptr;
    // Leaves the switch for the common message below. As there is no default branch, a compiler
    // can warn when a new outcome is added to the enumeration without being handled here.
    case Completion::failed:
      break;
  }
  hostLog(comp.get(), fmi2Error, "error", "fmi2Instantiate: Setting up the model failed.");
  return nullptr;
}

}  // namespace

// The C entry point around instantiate. The function is noexcept, so an exception that left it
// would end the host's process; the work therefore runs inside atBoundary with null as its failure
// value. The result type is spelled out because nullptr alone does not say that a component is
// meant. The unnamed argument, the visibility flag, is ignored.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean,
                              fmi2Boolean loggingOn) noexcept {
  return atBoundary<fmi2Component>(nullptr, "fmi2Instantiate", nullptr, [&] {
    return instantiate(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions, loggingOn);
  });
}

// Only records the host's settings. The start time and the tolerance take effect in
// fmi2EnterInitializationMode, the stop time in fmi2ExitInitializationMode and in each
// co-simulation step, so the call has to come before the initialization for the start time to
// count.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined,
                               fmi2Real stopTime) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetupExperiment")) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
              "fmi2SetupExperiment: toleranceDefined=%d tolerance=%g startTime=%g "
              "stopTimeDefined=%d stopTime=%g",
              toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime);
  comp->toleranceDefined = toleranceDefined;
  comp->hostTolerance = tolerance;
  comp->hostStartTime = startTime;
  // The flag is stored beside the value because the value alone does not tell whether it counts.
  // The readers of hostStopTime test the flag first, so a stop time passed with a false flag is
  // stored but has no effect.
  comp->stopTimeDefined = stopTimeDefined;
  comp->hostStopTime = stopTime;
  return fmi2OK;
}

// Moves the host's settings into the model: the current values become the starts, the time is set
// to the experiment's start, and the starts are then copied back as initial values. The equations
// are not solved here; that is left to fmi2ExitInitializationMode or to a read in between.
fmi2Status fmi2EnterInitializationMode(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2EnterInitializationMode", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2EnterInitializationMode")) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2EnterInitializationMode...");
    // In the scope, the tolerance set here stays with the instance.
    ThreadDataScope scope(comp);
    setZCtol(comp->hostTolerance);
    // Has to come before copyStartValuestoInitValues. That call overwrites the current values from
    // the start attributes, so in the other order a parameter set by the host would already be
    // back at its old start when it is saved.
    setStartValues(comp);
    // The model's time starts where the host's experiment does; the copy
    // below carries it into the older slices.
    SimulationData* data = comp->simulationData;
    // The current time and the recorded start time get the same value. An experiment that begins
    // at 100 then has its first evaluation and its samples placed relative to 100 and not to 0.
    data->timeSlices[0]->time = comp->hostStartTime;
    data->simulationState->startTime = comp->hostStartTime;
    copyStartValuestoInitValues(data);
    // The state changes only after the copies are done, so an error raised by one of them does not
    // leave the instance marked as being in initialization mode.
    comp->state = model_state_initialization_mode;
    return fmi2OK;
  });
}

// Solves the initial equations, sets up the sample events and opens the instance for stepping.
// There are three outcomes: an initialization that reports failure puts the instance into the
// error state, an assertion returns fmi2Error without that state, and success leads to the state
// that fits the instance's kind.
fmi2Status fmi2ExitInitializationMode(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  // Tested here and not left to invalidCall, because the first statement of the block below
  // already goes through comp to its thread data.
  if (comp == nullptr) return fmi2Error;
  return atBoundary(comp, "fmi2ExitInitializationMode", fmi2Error, [&] {
    // From here on every error reaches the innermost recovery point.
    comp->threadData->currentErrorStage = ERROR_SIMULATION;
    if (invalidCall(comp, "fmi2ExitInitializationMode")) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2ExitInitializationMode...");

    // Taken once for the protected block below, which hands both pointers to the initialization
    // and the sample set-up.
    SimulationData* data = comp->simulationData;
    ThreadData* td = comp->threadData;
    // Separates a failure that the initialization reports by its return value from one that is
    // raised. In the first case the block ends normally and evaluateModel alone would count it as
    // success.
    bool initializationFailed = false;
    const bool completed = evaluateModel(comp, [&] {
      // The initialization is skipped when the values are already up to date. The order of the two
      // conditions matters, since initialization() does the work as a side effect and must not be
      // called in that case.
      if (comp->needUpdate != kUpToDate && initialization(data, td, "fmi", "") != 0) {
        initializationFailed = true;
        return;
      }
      // The sample events are set up from the current time to the stop time. If the host gave no
      // stop time, 100.0 is passed instead: an experiment from 0 with the default stop time passes
      // 43800.0, and one without a stop time passes 100.0.
      initSample(data, td, data->timeSlices[0]->time,
                 comp->stopTimeDefined ? comp->hostStopTime : 100.0);
      overwriteOldSimulationData(data);
      comp->eventInfo.terminateSimulation = fmi2False;
      // Tells the reader of the event record that the states have new values, which is true after
      // any initialization. An integrator that kept states from before would otherwise go on from
      // the wrong point.
      comp->eventInfo.valuesOfContinuousStatesChanged = fmi2True;
      // Filled by the call in the condition below, and used only when that call reports that there
      // is a next sample.
      double nextTime = 0.0;
      if (getNextSampleTimeFMU(data, &nextTime)) {
        // The record gets the flag and the time before the event update is called, because the
        // update receives this same record and may go on from what it finds there.
        comp->eventInfo.nextEventTimeDefined = fmi2True;
        comp->eventInfo.nextEventTime = nextTime;
        internalEventUpdate(comp, &comp->eventInfo);
      } else {
        // With the flag false the field nextEventTime keeps its old content. Readers have to look
        // at the flag first, as doStep does with its own record.
        comp->eventInfo.nextEventTimeDefined = fmi2False;
      }
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2EnterInitializationMode: succeed");
    });

    // Checked ahead of the state change below, so that the error state is not overwritten by a
    // state that would let the host go on stepping.
    if (initializationFailed) {
      comp->state = model_state_error;
      filteredLog(comp, fmi2Error, LogCategory::fmi2Call, "fmi2EnterInitializationMode: failed");
      return fmi2Error;
    }
    // An interrupted evaluation gets its own message, so that the log distinguishes it from an
    // initialization that ended with a failure code.
    if (!completed) {
      filteredLog(comp, fmi2Error, LogCategory::fmi2Call,
                  "fmi2EnterInitializationMode: terminated by an assertion.");
    }
    // A co-simulation instance is now ready for fmi2DoStep. A model-exchange instance begins in
    // event mode, where the host runs fmi2NewDiscreteStates until the discrete states are settled
    // and then enters continuous-time mode.
    comp->state = comp->fmuKind == fmi2CoSimulation ? model_state_cs_step_complete
                                                    : model_state_me_event_mode;
    if (!completed) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2ExitInitializationMode: succeed");
    return fmi2OK;
  });
}

// Only marks the instance as terminated. No memory is released here: the values, the solver and
// the buffers stay until fmi2Reset builds them anew or fmi2FreeInstance gives them back.
fmi2Status fmi2Terminate(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2Terminate")) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2Terminate");
  ThreadDataScope scope(comp);
  comp->state = model_state_terminated;
  return fmi2OK;
}

// Takes the instance back to the point right after instantiation, without a new handle for the
// host. The old model and solver are released first and then built again by the same two functions
// that fmi2Instantiate uses. Resources directory, callbacks and logging choices are not set again
// here.
fmi2Status fmi2Reset(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2Reset", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2Reset")) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2Reset");
    // The release and the set-up both work with the thread's current record, so the instance's own
    // has to be in place before either begins. It stays so until the block ends, on the failing
    // path as well.
    ThreadDataScope scope(comp);
    // Released in every state, the terminated one too: the set-up below
    // builds everything anew.
    releaseModel(comp);
    // A model-exchange instance has no solver data, and neither has one whose solver was never
    // built, so the release runs only for a pointer that is set.
    if (comp->coSimSolverInfo != nullptr) FMI2CS_deInitializeSolverData(comp);
    // The second set-up is not tried when the first one fails, as the solver needs a finished
    // model. In either case the instance is left in the error state and the host may still free
    // it.
    if (!setUpModel(comp) || !setUpSolver(comp)) {
      comp->state = model_state_error;
      filteredLog(comp, fmi2Error, LogCategory::statusError,
                  "fmi2Reset: Setting up the model failed.");
      return fmi2Error;
    }
    comp->state = model_state_instantiated;
    // The rebuilt model holds start values that no evaluation has seen, just as after
    // fmi2Instantiate, so the next read has to compute first.
    comp->needUpdate = kNeedUpdate;
    return fmi2OK;
  });
}

// Gives back the instance and the calling thread's memory pool. The order is fixed: note whether
// the thread still refers to this instance, release it, clear the thread's reference, and empty
// the pool last. After the call the host must not use the handle again.
void fmi2FreeInstance(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  // A null handle is accepted and does nothing, in the way free() treats a null pointer.
  if (comp == nullptr) return;
  // The interface function returns nothing, but atBoundary hands a result through, so the block
  // returns a 0 that is not used.
  atBoundary(comp, "fmi2FreeInstance", 0, [&] {
    // A call refused here leaves the instance as it is, with none of its memory released.
    if (invalidCall(comp, "fmi2FreeInstance")) return 0;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2FreeInstance");
    // The next instantiation must not take a freed record for the thread's
    // own.
    const bool threadHoldsIt = jex_threadData() == comp->threadData;
    // The comparison above has to be finished before this line, because comp->threadData cannot be
    // read once the instance is gone. Below this point the block does not touch comp any more.
    releaseInstance(comp);
    // Cleared only if the thread's record was this instance's. A record that belongs to another
    // instance or to the host's own use of the run time has to stay in place.
    if (threadHoldsIt) jex_setThreadData(nullptr);
    // The calling thread's pool only; other threads' calls use their own.
    free_memory_pool();
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Values by value reference

namespace {

// fmi2SetReal lets the two references past the aliases through to setReal,
// which refuses them without a message.
constexpr fmi2ValueReference kSetRealReferenceLimit = kRealReferenceCount + 2;
// There are no integer variables, so a value reference is directly an index into the integer
// parameters. The limit itself is already out of range: with 6 parameters the references 0 to 5
// are valid.
constexpr fmi2ValueReference kIntegerReferenceLimit = NUMBER_OF_INT_PARAMS;
constexpr fmi2ValueReference kBooleanReferenceLimit = NUMBER_OF_BOOL_PARAMS;

// The arrays are needed only when there are references.
bool missingArrays(FmuInstance* comp, const char* function, size_t nvr,
                   const fmi2ValueReference vr[], const void* value) {
  // With nvr at 0 neither array is looked at, so a host may pass null for both. Otherwise vr is
  // tested before value, and because of the short circuit only the first missing one is reported.
  return nvr > 0 &&
         (nullPointer(comp, function, "vr[]", vr) || nullPointer(comp, function, "value[]", value));
}

// After a failed fmi2Reset the instance has no model left to read.
bool withoutModel(const FmuInstance* comp) { return !hasModelData(comp); }

// For the log only. Any value other than 0 reads as true, in line with how C treats a flag.
const char* booleanText(fmi2Boolean value) { return value ? "true" : "false"; }

// A co-simulation integrator keeps the history of the states and equations
// it integrated; after values were written (a state, a parameter) or
// restored, its next step starts afresh from what the model holds now. The
// setters call it for each value stored, so that a write refused half-way
// restarts it for the values it did store.
void restartIntegrator(FmuInstance* comp) {
  // The flag is the only thing set here. The integrator itself restarts at the next step, so ten
  // values written in a row cost one restart. Model-exchange instances have no solver data and are
  // left alone, as the host integrates them.
  if (comp->coSimSolverInfo != nullptr) comp->coSimSolverInfo->didEventStep = 1;
}

}  // namespace

// Reads real variables, parameters and their aliases. Checks come first, then at most one
// evaluation of the model, then the values are copied out one by one. The call can therefore be
// expensive after a write or a step and cheap when repeated, which the benchmark measures as
// separate cases.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetReal", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetReal")) return fmi2Error;
    if (missingArrays(comp, "fmi2GetReal", nvr, vr, value) || withoutModel(comp)) return fmi2Error;
    // Evaluated once ahead of the loop and not per value, so that the values of one call belong to
    // the same point in time. If the evaluation fails nothing has been written to the host's
    // array.
    if (updateIfNeeded(comp, "fmi2GetReal") != fmi2OK) return fmi2Error;
    for (size_t i = 0; i < nvr; ++i) {
      // Each reference is checked just before it is used. If the second of three is out of range,
      // value[0] has been written, value[1] and value[2] are untouched, and the call returns
      // fmi2Error, so a host should not use the array after an error.
      if (vrOutOfRange(comp, "fmi2GetReal", vr[i], kRealReferenceCount)) return fmi2Error;
      value[i] = getReal(comp, vr[i]);
      // Printed with 16 significant digits, enough to tell apart nearly all neighbouring doubles
      // when two logs are compared.
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2GetReal: #r%u# = %.16g", vr[i],
                  value[i]);
    }
    return fmi2OK;
  });
}

// The same sequence as fmi2GetReal for the integer parameters: check the call, bring the model up
// to date, then check and copy each value.
fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetInteger", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetInteger")) return fmi2Error;
    // A null array is reported with a message of its own, while a missing model is refused without
    // one. The model has to be tested before updateIfNeeded, which would evaluate it.
    if (missingArrays(comp, "fmi2GetInteger", nvr, vr, value) || withoutModel(comp)) {
      return fmi2Error;
    }
    // Integer parameters can depend on what the initialization computes, so an integer read brings
    // the model up to date like a real one.
    if (updateIfNeeded(comp, "fmi2GetInteger") != fmi2OK) return fmi2Error;
    for (size_t i = 0; i < nvr; ++i) {
      // As with the reals, values in front of a bad reference are already stored when the call
      // gives up.
      if (vrOutOfRange(comp, "fmi2GetInteger", vr[i], kIntegerReferenceLimit)) return fmi2Error;
      value[i] = getInteger(comp, vr[i]);
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2GetInteger: #i%u# = %d", vr[i],
                  value[i]);
    }
    return fmi2OK;
  });
}

// Follows the pattern of the two readers above, with the boolean parameters as the range. The
// values come back as fmi2Boolean, which is an integer type in FMI 2.0, so the host's array has to
// be of that type and not of C++ bool.
fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetBoolean", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetBoolean")) return fmi2Error;
    if (missingArrays(comp, "fmi2GetBoolean", nvr, vr, value) || withoutModel(comp)) {
      return fmi2Error;
    }
    // A failed evaluation ends the call before the loop, so the host's array then keeps what it
    // held before.
    if (updateIfNeeded(comp, "fmi2GetBoolean") != fmi2OK) return fmi2Error;
    for (size_t i = 0; i < nvr; ++i) {
      // The range ends at the number of boolean parameters, 0 being the first valid reference. The
      // message for a bad one comes from vrOutOfRange itself, so nothing is logged here.
      if (vrOutOfRange(comp, "fmi2GetBoolean", vr[i], kBooleanReferenceLimit)) return fmi2Error;
      value[i] = getBoolean(comp, vr[i]);
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2GetBoolean: #b%u# = %s", vr[i],
                  booleanText(value[i]));
    }
    return fmi2OK;
  });
}

// Succeeds only for an empty request. As there are no strings to compute, the model is not
// evaluated and no text is ever written to the host's array.
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2GetString")) return fmi2Error;
  if (missingArrays(comp, "fmi2GetString", nvr, vr, value)) return fmi2Error;
  // An empty request is in order even for a type the model does not have, so a host that goes
  // through all types in one loop meets no error here.
  if (nvr == 0) return fmi2OK;
  // No string variables: every reference is out of range.
  vrOutOfRange(comp, "fmi2GetString", vr[0], 0);
  // The check above is made for its message only: with a limit of 0 no reference can pass. The
  // result does not depend on it, and the call ends as an error in any case.
  return fmi2Error;
}

// Stores real values without evaluating anything. Writing is therefore cheap, and several writes
// in a row are paid for by one evaluation at the next read. The values before a refused one stay
// stored, since nothing is rolled back.
fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetReal")) return fmi2Error;
  // The arrays are checked before the loop, so with a null in place of either one no value is
  // stored.
  if (missingArrays(comp, "fmi2SetReal", nvr, vr, value)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetReal: nvr = %d", static_cast<int>(nvr));
  for (size_t i = 0; i < nvr; ++i) {
    // The limit lies two above the one in fmi2GetReal, so those two references get past this check
    // without a message and are turned down by setReal below. The first reference beyond them is
    // reported here.
    if (vrOutOfRange(comp, "fmi2SetReal", vr[i], kSetRealReferenceLimit)) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetReal: #r%d# = %.16g",
                static_cast<int>(vr[i]), value[i]);
    // A refusal ends the call at once. With three values and the second one refused, the first is
    // stored, the third is not looked at, and the integrator has been told to restart for the
    // first.
    if (setReal(comp, vr[i], value[i]) != fmi2OK) return fmi2Error;
    restartIntegrator(comp);
  }
  // Marks the computed values as outdated. The next getter or the next step sees the mark and
  // evaluates the model. It is also set for an empty list, which costs one evaluation but changes
  // no value.
  comp->needUpdate = kNeedUpdate;
  return fmi2OK;
}

// Stores integer parameters in the manner of fmi2SetReal: one by one, with no rollback, and with
// the evaluation put off until somebody reads.
fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetInteger")) return fmi2Error;
  if (missingArrays(comp, "fmi2SetInteger", nvr, vr, value)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetInteger: nvr = %d",
              static_cast<int>(nvr));
  for (size_t i = 0; i < nvr; ++i) {
    // Uses the same limit as fmi2GetInteger, so the references a host can write are the ones it
    // can read.
    if (vrOutOfRange(comp, "fmi2SetInteger", vr[i], kIntegerReferenceLimit)) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetInteger: #i%d# = %d",
                static_cast<int>(vr[i]), value[i]);
    if (setInteger(comp, vr[i], value[i]) != fmi2OK) return fmi2Error;
    // A parameter enters the equations, so the history the integrator has collected was made with
    // other equations. That holds for integers as much as for reals.
    restartIntegrator(comp);
  }
  // Reached only when the whole list was stored. From here on a read returns values computed with
  // the new parameters.
  comp->needUpdate = kNeedUpdate;
  return fmi2OK;
}

// Stores boolean parameters, again one by one and without evaluating. The two parameters of this
// type in the start values are the steady_state flags of the wall and of the collector.
fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetBoolean")) return fmi2Error;
  if (missingArrays(comp, "fmi2SetBoolean", nvr, vr, value)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetBoolean: nvr = %d",
              static_cast<int>(nvr));
  for (size_t i = 0; i < nvr; ++i) {
    // Checked before the log line below, which reads value[i] for its text, so that a message is
    // written only for a reference that exists.
    if (vrOutOfRange(comp, "fmi2SetBoolean", vr[i], kBooleanReferenceLimit)) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetBoolean: #b%d# = %s",
                static_cast<int>(vr[i]), booleanText(value[i]));
    // The value goes on to setBoolean as the host gave it, and a refusal by it ends the loop in
    // the same way as a bad reference.
    if (setBoolean(comp, vr[i], value[i]) != fmi2OK) return fmi2Error;
    restartIntegrator(comp);
  }
  // As in the other setters, the mark stands after the loop and covers the list as a whole.
  comp->needUpdate = kNeedUpdate;
  return fmi2OK;
}

// The counterpart of fmi2GetString: only an empty list can succeed, since the model has no string
// that could be stored.
fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetString")) return fmi2Error;
  if (missingArrays(comp, "fmi2SetString", nvr, vr, value)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetString: nvr = %d",
              static_cast<int>(nvr));
  if (nvr == 0) {
    // The empty call still marks the model as outdated, which keeps its effect the same as that of
    // an empty call to the other setters.
    comp->needUpdate = kNeedUpdate;
    return fmi2OK;
  }
  // No string variables: every reference is out of range.
  vrOutOfRange(comp, "fmi2SetString", vr[0], 0);
  return fmi2Error;
}

// Accepts derivatives of inputs for hosts that send them without asking whether the model has any.
// The orders are ignored, and neither the references nor the values are looked at beyond the check
// that the arrays exist, so a reference out of range is not reported here.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer[], const fmi2Real value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetRealInputDerivatives")) return fmi2Error;
  if (missingArrays(comp, "fmi2SetRealInputDerivatives", nvr, vr, value)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetRealInputDerivatives: nvr = %d",
              static_cast<int>(nvr));
  // The model has no inputs: the values change nothing but are taken.
  comp->needUpdate = kNeedUpdate;
  // The success is unconditional once the arrays are there. The integrator is not restarted,
  // because no value that it works with has changed.
  return fmi2OK;
}

// Answers each valid reference with NaN, so that a host cannot take the result for a real
// derivative, as it could with 0.0. A reference out of range is an error, as in fmi2GetReal.
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer[], fmi2Real value[]) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetRealOutputDerivatives", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetRealOutputDerivatives")) return fmi2Error;
    if (missingArrays(comp, "fmi2GetRealOutputDerivatives", nvr, vr, value) || withoutModel(comp)) {
      return fmi2Error;
    }
    // The model is brought up to date although the answers do not depend on it, so a failing
    // evaluation shows up here in the same way as in the other readers.
    if (updateIfNeeded(comp, "fmi2GetRealOutputDerivatives") != fmi2OK) return fmi2Error;
    for (size_t i = 0; i < nvr; ++i) {
      // The range is that of fmi2GetReal, with the variables, the parameters and the aliases.
      // Entries in front of a bad reference have already been set to NaN when the call ends.
      if (vrOutOfRange(comp, "fmi2GetRealOutputDerivatives", vr[i], kRealReferenceCount)) {
        return fmi2Error;
      }
      // The model has no output derivatives.
      value[i] = std::numeric_limits<double>::quiet_NaN();
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                  "fmi2GetRealOutputDerivatives: #r%u# = %.16g", vr[i], value[i]);
    }
    return fmi2OK;
  });
}

// ---------------------------------------------------------------------------
// State snapshots and directional derivatives

namespace {

// The host sees a snapshot only as an opaque pointer, which this turns back into its type. There
// is no way to verify it here, so the pointer has to come from fmi2GetFMUstate.
FmuStateSnapshot* asSnapshot(fmi2FMUstate state) { return static_cast<FmuStateSnapshot*>(state); }

}  // namespace

// Saves the instance's values in a snapshot that fmi2SetFMUstate can bring back. The host passes a
// pointer to its handle: a null handle asks for a new snapshot, any other is filled again in
// place. The call also has an effect on the instance itself, as the integrator starts afresh at
// the next step.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetFMUstate", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetFMUstate")) return fmi2Error;
    // This tests the address of the handle and not the handle. The address has to be valid in both
    // cases, as the new handle is written through it.
    if (nullPointer(comp, "fmi2GetFMUstate", "FMUstate", FMUstate)) return fmi2Error;
    // A block that ran to its end is not proof of a snapshot, because a failed allocation simply
    // returns from it. This flag is set only after the values have been copied.
    bool taken = false;
    // The copies raise through the run time when the C heap has no room.
    const bool completed = evaluateModel(comp, [&] {
      // A snapshot the host hands back is refilled, so that a host taking
      // one per step does not grow.
      if (*FMUstate != nullptr) {
        // The handle stays the same, so the host's pointer need not be written. The earlier
        // contents are replaced, and a host that needs both points in time has to use two handles.
        takeSnapshot(comp, asSnapshot(*FMUstate));
        taken = true;
        return;
      }
      // Owned locally until it is complete. The host's pointer is written only after the copy has
      // succeeded, so if the copy raises an error the host still sees a null handle and not a
      // half-filled snapshot.
      OwnedSnapshot snapshot = allocSnapshot(comp);
      // The plain return leaves the flag false, which the last line of the function turns into
      // fmi2Error.
      if (!snapshot) return;
      takeSnapshot(comp, snapshot.get());
      // Done after the snapshot has its contents and before the host gets the pointer. From the
      // release below on, the host decides about its lifetime and returns it through
      // fmi2FreeFMUstate.
      keepSnapshot(comp, snapshot.get());
      *FMUstate = snapshot.release();
      taken = true;
    });
    // A snapshot holds values, not the integrator's history, and a restore
    // starts the integrator afresh from them: so does the next step, or a
    // step repeated from the snapshot would not give what it gave first.
    if (taken) restartIntegrator(comp);
    // Both conditions have to hold: one covers an error raised during the copy, the other an
    // allocation that returned nothing.
    return completed && taken ? fmi2OK : fmi2Error;
  });
}

// Puts the saved values back into the instance. The snapshot is only read and stays with the host,
// so a step can be repeated from the same snapshot as often as needed.
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2SetFMUstate", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2SetFMUstate")) return fmi2Error;
    if (nullPointer(comp, "fmi2SetFMUstate", "FMUstate", FMUstate)) return fmi2Error;
    const bool completed =
        evaluateModel(comp, [&] { restoreSnapshot(comp, asSnapshot(FMUstate)); });
    // The restored values are new inputs: the next read evaluates them, and
    // the integrator's history belongs to the values they replaced.
    comp->needUpdate = kNeedUpdate;
    // Done after a failed restore as well, since some values may have been replaced before the
    // error came. Evaluating again and restarting costs time but cannot mix old results with new
    // values.
    restartIntegrator(comp);
    return completed ? fmi2OK : fmi2Error;
  });
}

// Returns a snapshot's memory. The host passes the address of its handle, as it does when taking
// one, so that the handle can be cleared here.
fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2FreeFMUstate")) return fmi2Error;
  if (nullPointer(comp, "fmi2FreeFMUstate", "FMUstate", FMUstate)) return fmi2Error;
  // The handle is set to null right after this. Otherwise a later fmi2GetFMUstate with the same
  // variable would see a handle that is not null and refill memory that has been given back.
  freeSnapshot(comp, asSnapshot(*FMUstate));
  *FMUstate = nullptr;
  return fmi2OK;
}

// Refused for a valid instance too, but only after the state check, so a call at the wrong time is
// reported as such and not as a missing function. The host's result array is not written, and a
// host that needs these derivatives has to form difference quotients by itself.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                        fmi2Real[]) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2GetDirectionalDerivative")) return fmi2Error;
  // The model supplies no directional-derivative Jacobian.
  return unsupportedFunction(comp, "fmi2GetDirectionalDerivative");
}

// ---------------------------------------------------------------------------
// Model exchange

fmi2Status fmi2EnterEventMode(fmi2Component c) noexcept {
  // Begins the handling of an event in model exchange. The host calls fmi2NewDiscreteStates next,
  // as often as that asks for, and then goes back with fmi2EnterContinuousTimeMode. Nothing is
  // evaluated by the change of mode itself.
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2EnterEventMode")) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::events, "fmi2EnterEventMode");
  comp->state = model_state_me_event_mode;
  // Clears the instance's record of the previous event, so that an old event time or an old
  // request to terminate cannot be taken for the result of this one.
  comp->eventInfo = fmi2EventInfo{};
  return fmi2OK;
}

// Runs one round of the event iteration for a model-exchange host. The status and the record tell
// the host whether another round is needed and when the next time event is due.
fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* fmi2eventInfo) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2NewDiscreteStates", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2NewDiscreteStates")) return fmi2Error;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2NewDiscreteStates");
    // Every field is an output to the host; the update writes only some.
    if (fmi2eventInfo != nullptr) *fmi2eventInfo = fmi2EventInfo{};
    // A null record is passed on as it came: the line above only protects the clearing. The status
    // is that of the update, with nothing added here.
    return internalEventUpdate(comp, fmi2eventInfo);
  });
}

// Ends the event handling. From now on the host's own integrator drives the model, by setting time
// and states and reading derivatives and event indicators.
fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2EnterContinuousTimeMode")) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2EnterContinuousTimeMode");
  comp->state = model_state_me_continuous_time_mode;
  return fmi2OK;
}

// Called by the host after each step its integrator has accepted, as opposed to trial points. The
// answers come back through the two pointers: whether an event has to be handled now, and whether
// the simulation should end. The same internal function closes each sub-interval in doStep.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component c,
                                       fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2CompletedIntegratorStep", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2CompletedIntegratorStep")) return fmi2Error;
    return internal_CompletedIntegratorStep(comp, noSetFMUStatePriorToCurrentPoint, enterEventMode,
                                            terminateSimulation);
  });
}

// Moves the model's time for the next evaluations. The states are not changed with it, so a host
// that sets both gets consistent derivatives only after the second call.
fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetTime")) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetTime: time=%.16g", time);
  // Only the current slice is written. The older slices keep their times, as they describe points
  // that have already been passed.
  comp->simulationData->timeSlices[0]->time = time;
  // Time enters the equations, so computed values no longer fit once it changes. The evaluation
  // itself waits for the next read, which lets the host set the states first and pay only once.
  comp->needUpdate = kNeedUpdate;
  return fmi2OK;
}

// Hands the host's states to the same internal function that doStep uses for its own results, so
// both ways of moving the states behave alike. nx is the length of x as the host sees it.
fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2SetContinuousStates")) return fmi2Error;
  return internalSetContinuousStates(comp, x, nx);
}

// The call an integrator makes most often: it evaluates the equations for the current time and
// states and copies out the derivatives in the order of the states. The benchmark compares it,
// together with fmi2SetContinuousStates, with the bare equation block.
fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetDerivatives", fmi2Error, [&] {
    // The model has to be there because the next line evaluates it. The check for a valid call
    // stands first, so that the second test is made only for an instance that has passed it.
    if (invalidCall(comp, "fmi2GetDerivatives") || withoutModel(comp)) return fmi2Error;
    return internalGetDerivatives(comp, derivatives, nx);
  });
}

// Gives the values whose change of sign tells the host's integrator that an event lies between two
// points. The order of the indicators stays the same from call to call, as a host compares each
// one with its own earlier value.
fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2GetEventIndicators", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2GetEventIndicators") || withoutModel(comp)) return fmi2Error;
    return internalGetEventIndicators(comp, eventIndicators, ni);
  });
}

// Copies the states as they are. They are what the model is computed from and not a result, so a
// host can read them back right after it has set them.
fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2GetContinuousStates") || withoutModel(comp)) return fmi2Error;
  return internalGetContinuousStates(comp, x, nx);
}

// Gives the typical size of each state, which a host uses to scale its tolerances, much as
// runBareCvode multiplies the nominals by the tolerance.
fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[],
                                             size_t nx) noexcept {
  FmuInstance* comp = asInstance(c);
  if (invalidCall(comp, "fmi2GetNominalsOfContinuousStates")) return fmi2Error;
  return internalGetNominalsOfContinuousStates(comp, x_nominal, nx);
}

// ---------------------------------------------------------------------------
// Co-simulation

namespace {

// What a step starts its event iterations with.
constexpr fmi2EventInfo kStepEventInfo = {
    .newDiscreteStatesNeeded = fmi2False,
    .terminateSimulation = fmi2False,
    .nominalsOfContinuousStatesChanged = fmi2False,
    .valuesOfContinuousStatesChanged = fmi2True,
    .nextEventTimeDefined = fmi2False,
    .nextEventTime = 0.0,
};

// The count comes as a signed number and is used for loops and buffers as an unsigned one. A
// negative count is taken as none, in agreement with the sizes that completeInstance allocated.
size_t stateCountOf(const FmuInstance* comp) {
  const int32_t n = comp->simulationData->modelDescription->nStates;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// One CVODE call up to `target`. Its re-initialization raises on a refused
// flag; caught here, that fails the step like any other integrator failure.
bool integrateWithCvode(FmuInstance* comp, double target) {
  // Starts as a failure. If an error is raised before the step returns a flag, the value stays
  // negative.
  int result = -1;
  const bool completed = jex_protect(comp->threadData, Protect::Both, kKeepStage, [&] {
    // The states at the target are written to stateBuffer, the same place the Euler branch writes
    // to, so the code after the switch need not know which method ran.
    result = cvode_solver_fmi_step(comp->simulationData, comp->threadData, comp->coSimSolverInfo,
                                   target, comp->stateBuffer);
  });
  // A negative flag is a failure. Zero and the positive flags count as success, because CVODE uses
  // the latter to report, for example, that it arrived at the stop time.
  return completed && result >= 0;
}

// Advances the model from its current time to the end of the step, in as many sub-intervals as
// time events require. Each round reads derivatives and states, picks a target, integrates up to
// it, stores the result, completes the step and handles an event if there is one. A step from 0 to
// 10 with a time event at 4 runs from 0 to 4, handles the event, and then runs from 4 to 10.
fmi2Status doStep(FmuInstance* comp, double communicationPoint, double stepSize) {
  SimulationData* data = comp->simulationData;
  // Null for an instance without an integrator. The method is then S_UNKNOWN, which ends in the
  // default branch of the switch, so the uses of solver further down are reached only with a valid
  // pointer.
  CoSimSolverInfo* solver = comp->coSimSolverInfo;
  // Without solver data no method can run.
  const int32_t method = solver != nullptr ? solver->solverMethod : S_UNKNOWN;
  const size_t n = stateCountOf(comp);
  // Begins at the host's point and is moved ahead inside the loop. It is kept apart from the
  // model's time, because the two differ after a sub-interval that ended at an event.
  double gridPoint = communicationPoint;
  const double stepEnd = communicationPoint + stepSize;
  fmi2EventInfo eventInfo = kStepEventInfo;
  // Kept for the whole call and not set back in the loop.
  bool timeEvent = false;

  // The end of the step is compared and not its start. With a stop time of 43800, a step of 87.6
  // starting at 43800 would end at 43887.6 and is refused, while one that ends exactly at the stop
  // time is allowed.
  const bool beyondStopTime = comp->stopTimeDefined && stepEnd > comp->hostStopTime;
  // Settles what is pending at the start of the step, such as values the host has just written,
  // and fills the record with the time of the next event. That is why it has to run before the
  // loop picks its first target. It also runs for a step that is then refused because of the stop
  // time.
  internalEventIteration(comp, &eventInfo);
  if (beyondStopTime) return fmi2Error;

  for (;;) {
    // Read again in each round, as the end of the previous round has moved it.
    const double time = data->timeSlices[0]->time;
    // The regular way out, taken when the model has reached the end of the step. It is taken at
    // once if the model is already there or beyond, and the call then succeeds without
    // integrating. Written with a negation so that a time that is NaN ends the loop too.
    if (!(stepEnd > time)) return fmi2OK;
    // The next point of the host's grid after the model's time.
    while (time >= gridPoint) gridPoint += stepSize;

    // The derivatives have to be those at the start of the sub-interval, since the Euler branch
    // goes along them to the target. The states are fetched into the buffer in every round because
    // an event may have changed them since the last one.
    if (internalGetDerivatives(comp, comp->derivativeBuffer, n) != fmi2OK ||
        internalGetContinuousStates(comp, comp->stateBuffer, n) != fmi2OK) {
      return fmi2Error;
    }
    // A grid point that rounding left just short of the step end is the end.
    double target = stepEnd - stepSize / 1e16 < gridPoint ? stepEnd : gridPoint;
    // An event at or before the target shortens the sub-interval. Equality counts as well, so that
    // an event exactly at the end of the step is handled in this call and not left for the next
    // one.
    if (eventInfo.nextEventTimeDefined && target >= eventInfo.nextEventTime) {
      target = eventInfo.nextEventTime;
      timeEvent = true;
    }

    // The method was fixed when the solver data was set up and does not change during the step.
    switch (method) {
      case S_EULER:
        // Explicit Euler: each state moves along its derivative from the start of the
        // sub-interval. A state of 300 with a derivative of 0.5 goes to 302.5 over an interval of
        // 5. The whole interval is taken in one go, with no error control, so the host's step size
        // alone decides about accuracy and stability.
        for (size_t i = 0; i < n; ++i) {
          comp->stateBuffer[i] = comp->stateBuffer[i] + (target - time) * comp->derivativeBuffer[i];
        }
        break;
      case S_CVODE:
        // CVODE chooses its own inner steps up to the target and controls the error, so the
        // derivatives fetched above serve the Euler branch only.
        if (!integrateWithCvode(comp, target)) {
          filteredLog(comp, fmi2Fatal, LogCategory::statusFatal,
                      "fmi2DoStep: CVODE integrator step failed.");
          // Fatal and not just an error: by the FMI 2.0 standard it tells the host that the
          // instance can no longer be used. The model's time is still the one from the start of
          // this sub-interval, because it is moved only after the switch.
          return fmi2Fatal;
        }
        break;
      // Also the branch for an instance without solver data. It is found out only here, after the
      // first event iteration, so that iteration has already run.
      default:
        filteredLog(comp, fmi2Fatal, LogCategory::statusFatal,
                    "fmi2DoStep: Unknown solver method %d.", static_cast<int>(method));
        return fmi2Fatal;
    }

    // Time goes first and the states follow, and together they describe the new point. An
    // evaluation between the two would combine the new time with old states, so the outdated mark
    // is set and no value is read until both are stored.
    data->timeSlices[0]->time = target;
    comp->needUpdate = kNeedUpdate;
    // Writes the integrator's result back into the model through the same function a
    // model-exchange host uses. Until then the new states exist only in the buffer.
    if (internalSetContinuousStates(comp, comp->stateBuffer, n) != fmi2OK) return fmi2Error;
    // Both are outputs of the call below and begin as false, so they have a defined value if it
    // leaves one of them alone.
    fmi2Boolean enterEventMode = fmi2False;
    fmi2Boolean terminateSimulation = fmi2False;
    // Tells the model that the point is accepted, as an outside integrator would. Its answer in
    // enterEventMode covers events caused by the states, which cannot be foreseen when the target
    // is chosen, in contrast to time events.
    if (internal_CompletedIntegratorStep(comp, fmi2True, &enterEventMode, &terminateSimulation) !=
        fmi2OK) {
      return fmi2Error;
    }
    // The integrator has now acted on any request to restart, so it may build on its history in
    // the next step. An event below sets the flag again, and the order of the two writes matters
    // for that.
    solver->didEventStep = 0;

    // Once a time event was met, every later sub-interval of the call ends
    // with an event iteration too.
    if (timeEvent || enterEventMode) {
      // The record starts afresh before each iteration, so that an event time that has just been
      // handled is not met again as the next one. The iteration then enters the following event,
      // if there is any.
      eventInfo = kStepEventInfo;
      internalEventIteration(comp, &eventInfo);
      // An event may set a state to a new value. The buffer is then filled again from the model,
      // so that it does not keep the states from before the event.
      if (eventInfo.valuesOfContinuousStatesChanged &&
          internalGetContinuousStates(comp, comp->stateBuffer, n) != fmi2OK) {
        return fmi2Error;
      }
      if (internalGetEventIndicators(comp, comp->eventIndicatorBuffer, 0) != fmi2OK) {
        return fmi2Error;
      }
      // The states or the equations may have jumped here, and a multistep method must not
      // extrapolate across a jump from points in front of it. The flag makes the next call of the
      // integrator begin anew, in this step or in the following one.
      solver->didEventStep = 1;
    }
  }
}

// A step from a point that is no number, or of no positive length, or to an
// end beyond the doubles would carry the model's time and states to inf or
// NaN. Refused before anything runs and without the error state, so that
// the host can go on with a sound step.
bool invalidStepArguments(const FmuInstance* comp, double communicationPoint, double stepSize) {
  // Catches NaN and both infinities. A NaN would make the comparisons in doStep false, so the step
  // would end at once and look like a success.
  if (!std::isfinite(communicationPoint)) {
    filteredLog(comp, fmi2Error, LogCategory::statusError,
                "fmi2DoStep: Invalid communication point %g.", communicationPoint);
    // True means refused, as with invalidCall and the other checks, and the message has already
    // been sent.
    return true;
  }
  // Written as a negation so that NaN is refused along with zero and negative sizes, since a
  // comparison with NaN is false. The sum is tested because two finite numbers can add up to
  // infinity: 1e308 + 1e308 is beyond the doubles. It also catches an infinite step size.
  if (!(stepSize > 0.0) || !std::isfinite(communicationPoint + stepSize)) {
    filteredLog(comp, fmi2Error, LogCategory::statusError,
                "fmi2DoStep: Invalid communication step size %g.", stepSize);
    return true;
  }
  return false;
}

}  // namespace

// The co-simulation step as the host calls it. It checks the instance, the model and the
// arguments, makes the instance's record the thread's current one and leaves the work to doStep.
// The step is finished when the call returns. The unnamed last argument, with which a host
// announces that it will not go back before this point, is ignored.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean) noexcept {
  FmuInstance* comp = asInstance(c);
  return atBoundary(comp, "fmi2DoStep", fmi2Error, [&] {
    if (invalidCall(comp, "fmi2DoStep") || withoutModel(comp)) return fmi2Error;
    // Tested before the scope is opened and before any event iteration, so a refused step leaves
    // time, states and integrator just as they were.
    if (invalidStepArguments(comp, currentCommunicationPoint, communicationStepSize)) {
      return fmi2Error;
    }
    // Needed for the whole step, since the model, the event iteration and the integrator work with
    // the thread's current record. It closes on each of the many returns of doStep.
    ThreadDataScope scope(comp);
    return doStep(comp, currentCommunicationPoint, communicationStepSize);
  });
}

// ---------------------------------------------------------------------------
// Not supported: no state check, every argument but the instance ignored

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) noexcept {
  // The size behind the pointer is not written, so a host has to look at the status before it
  // allocates a buffer by it. Snapshots can be kept in memory with fmi2GetFMUstate, but cannot be
  // turned into bytes.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2SerializedFMUstateSize");
}

// Goes with the missing size above. The host's buffer stays as it was.
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) noexcept {
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2SerializeFMUstate");
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t,
                                   fmi2FMUstate*) noexcept {
  // No snapshot is created, and the host's handle is not touched. It must not be passed on to
  // fmi2SetFMUstate unless it came from fmi2GetFMUstate.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2DeSerializeFMUstate");
}

fmi2Status fmi2CancelStep(fmi2Component c) noexcept {
  // There is nothing to cancel at any time: fmi2DoStep does its work before it returns and does
  // not report a step as pending.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2CancelStep");
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) noexcept {
  // This and the four typed inquiries below serve hosts that follow a step still running in the
  // background. As the steps here are finished on return, the status that fmi2DoStep gave is the
  // whole answer, and the output argument is left unwritten.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2GetStatus");
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind, fmi2Real*) noexcept {
  // A host that wants the time reached after a failed step cannot ask for it here and has to rely
  // on its own record of the steps that succeeded.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2GetRealStatus");
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) noexcept {
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2GetIntegerStatus");
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind, fmi2Boolean*) noexcept {
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2GetBooleanStatus");
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) noexcept {
  // The host's string pointer is left as it was, so it must not be printed after this call.
  // Explanations of a failed step reach the host through its logger instead.
  return unsupportedFunction(static_cast<FmuInstance*>(c), "fmi2GetStringStatus");
}
