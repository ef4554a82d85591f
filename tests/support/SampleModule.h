#pragma once
// The identity of the module the sample construct file (QM41_1.2.3.dvcon)
// belongs to: a router with flow control off.
#include "ModuleSimulator.h"

namespace nm::test {

inline void GiveSampleIdentity(nm::sim::ModuleSimulator& sim)
{
    sim.SetRegister("PRODUCTNAME", "QM41");
    sim.SetRegister("LONGADDR", "000D6F0000ABCDEF");
    sim.SetRegister("NODENAME", "SIM-NODE");
    sim.SetRegister("VERSION", "1.2.3");
    sim.SetRegister("NODETYPE", "2");
    sim.SetRegister("UF", "0");
}

}  // namespace nm::test
