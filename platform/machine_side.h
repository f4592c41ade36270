#pragma once
// Included by every header of the machine behind the guest services: the devices, the host
// side, power-on and the scheduler. The door kit is compiled with GANTRY_DOOR_KIT and the guest
// services with GANTRY_GUEST_SERVICES: they reach the machine only through the board
// (platform/cpu/board.h), the kit through the guest services and door_reach.h.
#ifdef GANTRY_DOOR_KIT
#error "The door kit includes a header of the machine: use a guest service or platform/door_reach.h."
#endif
#ifdef GANTRY_GUEST_SERVICES
#error "A guest service includes a header of the machine: reach it through platform/cpu/board.h."
#endif
