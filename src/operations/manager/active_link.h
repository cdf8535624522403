#pragma once

// The manager's choice of link by interface kind: Call runs on the link of the active kind, and
// a kind without a link gives Otherwise without touching any link.

#include "foundation/constants.h"
#include "links/bootloader/vkb_interface.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_intf.h"

template <typename TResult, typename TCall>
TResult OnActiveLink(TESCInterfaceType Kind, TUniSerialInterface* Uni, TVKBInterface* Vkb,
                     TFlightCtrlIntf* Cf, TResult Otherwise, TCall Call) {
    switch (Kind) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            return Call(*Uni);
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            return Call(*Vkb);
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            return Call(*Cf);
        default:
            return Otherwise;
    }
}

// OnActiveLink for the manager's own links.
#define ON_ACTIVE_LINK(Otherwise, Call) \
    OnActiveLink(FESCInterfaceType, FUniSerialInterf, FVKBInterf, FCfIntf, Otherwise, Call)
