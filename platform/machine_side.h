#pragma once
// Included by every header of the machine behind the guest services: the devices, the host
// side, power-on and the scheduler. The door kit is compiled with GANTRY_DOOR_KIT and reaches
// the machine only through the guest services (cpu/, bios/, dos/, runtime/) and door_reach.h.
#ifdef GANTRY_DOOR_KIT
#error "The door kit includes a header of the machine: use a guest service or platform/door_reach.h."
#endif
